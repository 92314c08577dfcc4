// The report's C entries: counts and arrays of the C caller become spans.
#include <algorithm>
#include <cstring>
#include <span>

#include "capi/guard.hpp"
#include "capi/standard_error.hpp"
#include "output/report.hpp"
#include "varnolith.h"

using varnolith::capi::Failure;
using varnolith::capi::guarded;
using varnolith::capi::ignore;

namespace {

// A negative count means no elements; cast directly, -1 would become the largest size_t.
std::size_t count_of(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

template <class T>
std::span<const T> span_of(const T *p, int n) {
    // A view of the caller's array, not a copy, so the array must outlive the span's use.
    return {p, count_of(n)};
}

// The arrays indexed by gene row reach as far as the largest row listed.
std::size_t rows_reached(std::span<const int> genes) {
    // Genes 4, 0 and 7 give 8, the shortest length that makes index 7 valid. The C entries pass no
    // length for these arrays, so it is derived from the rows listed, which must not be negative.
    // The empty list is tested first because max_element would then return end, which may not be
    // read.
    return genes.empty() ? 0 : static_cast<std::size_t>(*std::max_element(genes.begin(), genes.end())) + 1;
}

// strtok's mark on the caller's list: the comma that ends each name becomes
// a NUL, so the list reads as its first name afterwards.
void cut_after_names(char *formats) {
    // Traced on "a,,b,c": the comma after a becomes a NUL, the second comma is skipped, the comma
    // after b becomes a NUL, and c ends the walk.
    for (char *p = formats; *p != '\0';) {
        while (*p == ',') ++p;
        char *end = std::strchr(p, ',');
        // The last name is already ended by the list's own NUL.
        if (!end) return;
        *end = '\0';
        p = end + 1;
    }
}

}  // namespace

extern "C" void fprint_genes(FILE *file, const char *label, int count, const int *genes,
                             char **names) {
    guarded(
        [&] {
            // count is the number of genes listed, not the length of names, which is indexed by
            // gene row.
            const auto g = span_of(genes, count);
            varnolith::write_gene_list(file, label, g, {names, rows_reached(g)});
        },
        ignore);
}

extern "C" void fprint_value(FILE *file, const char *label, int count, const int *genes,
                             char **names, int nValues, double **rows) {
    guarded(
        [&] {
            const auto g = span_of(genes, count);
            // The value rows are indexed by the same gene rows as the names, so both spans get the
            // same length.
            varnolith::write_gene_values(file, label, g, {names, rows_reached(g)}, nValues,
                                         {rows, rows_reached(g)});
        },
        ignore);
}

extern "C" void fprint_dists(FILE *file, const char *label, int count, const double *first,
                             int nCols, double **columns) {
    guarded(
        [&] { varnolith::write_dists(file, label, span_of(first, count), {columns, count_of(nCols)}); },
        ignore);
}

extern "C" void fprint_knn_dists(FILE *file, const char *label, int count, char **names, int k,
                                 NeighbourRecord **lists) {
    guarded(
        [&] {
            // Unlike in fprint_genes, count here covers the names and lists themselves, one of
            // each per gene.
            varnolith::write_knn_dists(file, label, {names, count_of(count)}, k,
                                       {lists, count_of(count)});
        },
        ignore);
}

extern "C" void fprint_stat_dists(FILE *file, const char *label) {
    guarded([&] { varnolith::write_header(file, label); }, ignore);
}

extern "C" void fprint_thresholds(FILE *file, const char *label, double cutOff, int nConserved,
                                  double fdr) {
    guarded([&] { varnolith::write_thresholds(file, label, cutOff, nConserved, fdr); }, ignore);
}

extern "C" void fprint_selected(char *formats, const char *reportPrefix, int verbose, int nGenes,
                                int nSamples, char **geneNames, double **data,
                                double *ObservedKthDistances, int nSimulations,
                                double **NullKthDistances, int k,
                                NeighbourRecord **neighbourLists, double cutOff, int nConserved,
                                double fdr, int nCore, int *coreGenes, int nExtra,
                                int *extraGenes) {
    guarded(
        [&] {
            // The one length shared by the arrays that hold an entry per gene. nullKth differs: it
            // has one array per simulation.
            const std::size_t n = count_of(nGenes);
            // Holds views of the caller's arrays only, so it serves for this call and must not be
            // kept.
            varnolith::ReportData d;
            d.nSamples = nSamples;
            d.names = {geneNames, n};
            d.rows = {data, n};
            d.observedKth = {ObservedKthDistances, n};
            d.nullKth = {NullKthDistances, count_of(nSimulations)};
            d.k = k;
            d.lists = {neighbourLists, n};
            d.cutOff = cutOff;
            d.nConserved = nConserved;
            d.fdr = fdr;
            d.selected = span_of(coreGenes, nCore);
            d.extra = span_of(extraGenes, nExtra);
            const varnolith::Console console(&varnolith::entry_console(), verbose);
            // The cut must follow the report: made earlier, it would leave the writer only the
            // first format name. When the report was not opened, the list stays as it was.
            if (varnolith::write_selection_report(console, formats, reportPrefix, d).opened)
                cut_after_names(formats);
        },
        [&](const Failure &) {
            // A throw from the report writer skips the cut, so formats is still whole here.
            varnolith::Console(&varnolith::entry_console(), verbose)
                .error("File %s-%s can't be written!!!\n", reportPrefix, varnolith::kReportSuffix);
        });
}
