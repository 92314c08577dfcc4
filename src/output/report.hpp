// The selection report: its sections, their writers and the file that holds
// them.
#pragma once

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "engine/console.hpp"
#include "varnolith.h"

namespace varnolith {

// Everything a section may print. Spans indexed by gene row hold one entry
// per gene of the run.
struct ReportData {
    int nSamples = 0;
    std::span<const char *const> names;             // by gene row
    std::span<const double *const> rows;            // by gene row, nSamples values each
    std::span<const double> observedKth;            // ascending, one per gene
    std::span<const double *const> nullKth;         // per simulation, one per gene, ascending
    int k = 0;
    std::span<const NeighbourRecord *const> lists;  // by gene row, k records, ascending
    double cutOff = 0.0;
    int nConserved = 0;
    double fdr = 0.0;                               // percent
    std::span<const int> selected;                  // ascending gene rows: the core class
    std::span<const int> extra;
};

// The section writers. Each writes the header line ">>label" and then its
// lines, fields separated by tabs, reals with "%f".
void write_header(std::FILE *file, std::string_view label);
// "row\tname" per gene.
void write_gene_list(std::FILE *file, std::string_view label, std::span<const int> genes,
                     std::span<const char *const> names);
// "name\tv0\tv1..." with the first nValues values of the gene's row.
void write_gene_values(std::FILE *file, std::string_view label, std::span<const int> genes,
                       std::span<const char *const> names, int nValues,
                       std::span<const double *const> rows);
// "first[i]\tcolumns[0][i]\t..." for every entry of first.
void write_dists(std::FILE *file, std::string_view label, std::span<const double> first,
                 std::span<const double *const> columns);
// "names[i]\td0\td10\td20..." with the distances of records 0, 10, 20, ...
// below k of lists[i], for every name.
void write_knn_dists(std::FILE *file, std::string_view label, std::span<const char *const> names,
                     int k, std::span<const NeighbourRecord *const> lists);
// cutOff ("%f"), nConserved ("%d"), fdr ("%f"), one per line.
void write_thresholds(std::FILE *file, std::string_view label, double cutOff, int nConserved,
                      double fdr);

struct ReportSection {
    std::string_view name;
    void (*write)(std::FILE *file, std::string_view label, const ReportData &data);
};

// The sections a report can hold, by their names in a list of formats: the
// report, the tool's options and --help read them here.
extern const std::array<ReportSection, 7> kReportSections;

// The section named exactly (case-sensitive) by `name`, or null.
const ReportSection *find_report_section(std::string_view name);

// Every section name in table order, joined by `separator`.
std::string report_section_names(std::string_view separator = ",");

struct ReportOutcome {
    bool opened = false;   // the file was opened, and `formats` read
    bool written = false;  // and written and closed without error
};

// The report's file: PREFIX-dbfAll.txt.
inline constexpr const char *kReportSuffix = "dbfAll.txt";
std::string report_file_name(std::string_view reportPrefix);

// Writes report_file_name(reportPrefix) with one section per comma-separated
// name of `formats`, in the order listed, empty names skipped, replacing the
// file whole (output/atomic_file.hpp). An unknown name is a warning on
// `console`; a file that cannot be opened or written, an error, and the file
// is then as it was.
ReportOutcome write_selection_report(const Console &console, std::string_view formats,
                                     std::string_view reportPrefix, const ReportData &data);

}  // namespace varnolith
