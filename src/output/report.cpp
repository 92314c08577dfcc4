/*
 * Prints the selection report. A comma-separated list of section names is walked from left to
 * right, each name is looked up in kReportSections, and that entry's function hands the fields it
 * needs from ReportData to one of the plain writers. Those writers know nothing of ReportData and
 * begin with write_header. The output goes through an AtomicFile, opened before the first section
 * and committed after the last.
 */
#include "output/report.hpp"

#include <algorithm>

#include "output/atomic_file.hpp"

namespace varnolith {

namespace {

// Labels are printed by length: a label cut out of a list of names is no
// C string of its own.
int length(std::string_view s) { return static_cast<int>(s.size()); }

}  // namespace

void write_header(std::FILE *file, std::string_view label) {
    std::fprintf(file, ">>%.*s\n", length(label), label.data());
}

void write_gene_list(std::FILE *file, std::string_view label, std::span<const int> genes,
                     std::span<const char *const> names) {
    write_header(file, label);
    for (const int g : genes) std::fprintf(file, "%d\t%s\n", g, names[static_cast<std::size_t>(g)]);
}

void write_gene_values(std::FILE *file, std::string_view label, std::span<const int> genes,
                       std::span<const char *const> names, int nValues,
                       std::span<const double *const> rows) {
    write_header(file, label);
    for (const int g : genes) {
        const auto at = static_cast<std::size_t>(g);
        std::fprintf(file, "%s\t", names[at]);
        // The name already ends in a tab, so the first value goes without one; with no values the
        // line is the name and that tab.
        for (int j = 0; j < nValues; ++j) std::fprintf(file, j == 0 ? "%f" : "\t%f", rows[at][j]);
        std::fputs("\n", file);
    }
}

void write_dists(std::FILE *file, std::string_view label, std::span<const double> first,
                 std::span<const double *const> columns) {
    write_header(file, label);
    // The length of first sets the number of lines, so each column needs at least that many
    // entries. Line i pairs values of equal rank, not of one gene, as the inputs are sorted.
    for (std::size_t i = 0; i < first.size(); ++i) {
        std::fprintf(file, "%f", first[i]);
        for (const double *column : columns) std::fprintf(file, "\t%f", column[i]);
        std::fputs("\n", file);
    }
}

void write_knn_dists(std::FILE *file, std::string_view label, std::span<const char *const> names,
                     int k, std::span<const NeighbourRecord *const> lists) {
    write_header(file, label);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::fputs(names[i], file);
        // With k = 25 this prints records 0, 10 and 20; with k = 0 the line is the name alone.
        for (int t = 0; t < k; t += 10) std::fprintf(file, "\t%f", lists[i][t].distance);
        std::fputs("\n", file);
    }
}

void write_thresholds(std::FILE *file, std::string_view label, double cutOff, int nConserved,
                      double fdr) {
    write_header(file, label);
    std::fprintf(file, "%f\n", cutOff);
    std::fprintf(file, "%d\n", nConserved);
    std::fprintf(file, "%f\n", fdr);
}

// Lambdas without captures convert to the plain function pointers of ReportSection. The array's
// size is part of its type, so a new section changes it here and in the header.
const std::array<ReportSection, 7> kReportSections = {{
    {"coreList", [](std::FILE *f, std::string_view l, const ReportData &d) {
         write_gene_list(f, l, d.selected, d.names);
     }},
    {"coreRawVal", [](std::FILE *f, std::string_view l, const ReportData &d) {
         write_gene_values(f, l, d.selected, d.names, d.nSamples, d.rows);
     }},
    {"extraList", [](std::FILE *f, std::string_view l, const ReportData &d) {
         write_gene_list(f, l, d.extra, d.names);
     }},
    {"extraRawVal", [](std::FILE *f, std::string_view l, const ReportData &d) {
         write_gene_values(f, l, d.extra, d.names, d.nSamples, d.rows);
     }},
    {"dists", [](std::FILE *f, std::string_view l, const ReportData &d) {
         write_dists(f, l, d.observedKth, d.nullKth);
     }},
    {"knnDists", [](std::FILE *f, std::string_view l, const ReportData &d) {
         write_knn_dists(f, l, d.names, d.k, d.lists);
     }},
    {"thresholds", [](std::FILE *f, std::string_view l, const ReportData &d) {
         write_thresholds(f, l, d.cutOff, d.nConserved, d.fdr);
     }},
}};

const ReportSection *find_report_section(std::string_view name) {
    for (const ReportSection &s : kReportSections)
        if (s.name == name) return &s;
    return nullptr;
}

std::string report_section_names(std::string_view separator) {
    std::string s;
    for (const ReportSection &section : kReportSections) {
        if (!s.empty()) s += separator;
        s += section.name;
    }
    return s;
}

std::string report_file_name(std::string_view reportPrefix) {
    std::string name(reportPrefix);
    name += '-';
    return name + kReportSuffix;
}

ReportOutcome write_selection_report(const Console &console, std::string_view formats,
                                     std::string_view reportPrefix, const ReportData &data) {
    ReportOutcome outcome;
    const std::string name = report_file_name(reportPrefix);
    AtomicFile out;
    if (!out.open(name).empty()) {
        console.error("File %s can't be written!!!\n", name.c_str());
        return outcome;
    }
    std::FILE *file = out.stream();
    outcome.opened = true;
    // For "coreList,,dists" the tokens are coreList, an empty one and dists. With no comma left,
    // find returns npos, which min cuts to the size, so start ends up past the end and the loop
    // stops.
    for (std::size_t start = 0; start < formats.size();) {
        const std::size_t end = std::min(formats.find(',', start), formats.size());
        const std::string_view token = formats.substr(start, end - start);
        // Moved on before the empty check, as the continue would otherwise repeat the same token
        // forever.
        start = end + 1;
        if (token.empty()) continue;
        if (const ReportSection *section = find_report_section(token))
            section->write(file, token, data);
        else
            console.warn("Unknown format option '%.*s'.\n", length(token), token.data());
    }
    // The section writers drop the results of their prints, so commit alone decides whether
    // written is set; on failure opened stays true.
    if (!out.commit().empty()) {
        console.error("File %s can't be written!!!\n", name.c_str());
        return outcome;
    }
    outcome.written = true;
    return outcome;
}

}  // namespace varnolith
