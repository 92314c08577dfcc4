/*
 * Writes the selection report as text sections, each opened by a line of `>>` and its label.
 * fprint_selected is the C entry: it turns `verbose` into a console and hands over to
 * write_selection_report, which opens the file, cuts the comma-separated `formats` into names and
 * calls the section printer for each, in the order given. The name asked for is also the section's
 * label. The printers check no stream errors themselves; these are collected once, before and at
 * the close.
 */
#include "exchange/report.hpp"

#include <cstring>
#include <new>
#include <string>

#include "capi/standard_error.hpp"

extern "C" {

// `genes` holds zero-based indices into `names`; the index is printed as it stands, before the
// name.
void fprint_genes(FILE *file, const char *label, int count, const int *genes, char **names) {
    std::fprintf(file, ">>%s\n", label);
    for (int i = 0; i < count; ++i) std::fprintf(file, "%d\t%s\n", genes[i], names[genes[i]]);
}

// `rows` is indexed by gene first, then by value, and only the listed genes are printed. The tab
// after the name is written at once, so the first value goes without one.
void fprint_value(FILE *file, const char *label, int count, const int *genes, char **names,
                  int nValues, double **rows) {
    std::fprintf(file, ">>%s\n", label);
    for (int i = 0; i < count; ++i) {
        const int g = genes[i];
        std::fprintf(file, "%s\t", names[g]);
        for (int j = 0; j < nValues; ++j) std::fprintf(file, j == 0 ? "%f" : "\t%f", rows[g][j]);
        std::fputs("\n", file);
    }
}

// Here the arrays lie the other way round from fprint_value: columns[j] is a whole column, and
// line i gathers entry i of `first` and of every column. Each array therefore needs `count`
// entries.
void fprint_dists(FILE *file, const char *label, int count, const double *first, int nCols,
                  double **columns) {
    std::fprintf(file, ">>%s\n", label);
    for (int i = 0; i < count; ++i) {
        std::fprintf(file, "%f", first[i]);
        for (int j = 0; j < nCols; ++j) std::fprintf(file, "\t%f", columns[j][i]);
        std::fputs("\n", file);
    }
}

// Prints every tenth record of each list, starting with the first: k = 25 gives the records 0, 10
// and 20. The records come in the order in which the list holds them.
void fprint_knn_dists(FILE *file, const char *label, int count, char **names, int k,
                      NeighbourRecord **lists) {
    std::fprintf(file, ">>%s\n", label);
    for (int i = 0; i < count; ++i) {
        std::fputs(names[i], file);
        for (int t = 0; t < k; t += 10) std::fprintf(file, "\t%f", lists[i][t].distance);
        std::fputs("\n", file);
    }
}

void fprint_stat_dists(FILE *file, const char *label) { std::fprintf(file, ">>%s\n", label); }

void fprint_thresholds(FILE *file, const char *label, double cutOff, int nConserved, double fdr) {
    std::fprintf(file, ">>%s\n", label);
    std::fprintf(file, "%f\n", cutOff);
    std::fprintf(file, "%d\n", nConserved);
    std::fprintf(file, "%f\n", fdr);
}

// Returns nothing, so a caller learns of a failure only from the console message. The catch keeps
// std::bad_alloc from crossing into C.
void fprint_selected(char *formats, const char *reportPrefix, int verbose, int nGenes,
                     int nSamples, char **geneNames, double **data, double *ObservedKthDistances,
                     int nSimulations, double **NullKthDistances, int k,
                     NeighbourRecord **neighbourLists, double cutOff, int nConserved, double fdr,
                     int nCore, int *coreGenes, int nExtra, int *extraGenes) {
    try {
        const varnolith::Console console(&varnolith::entry_console(), verbose);
        varnolith::write_selection_report(console, formats, reportPrefix, nGenes, nSamples,
                                      geneNames, data, ObservedKthDistances, nSimulations,
                                      NullKthDistances, k, neighbourLists, cutOff, nConserved, fdr,
                                      nCore, coreGenes, nExtra, extraGenes);
    } catch (const std::bad_alloc &) {
        // The file name is put together by the format string here, since building the std::string
        // again could fail for the same lack of memory.
        varnolith::Console(&varnolith::entry_console(), verbose)
            .error("File %s-dbfAll.txt can't be written!!!\n", reportPrefix);
    }
}

}  // extern "C"

namespace varnolith {

namespace {

// The next comma-separated name of `*rest`, cut off in place like strtok does,
// but with the position kept by the caller rather than in hidden state.
char *next_token(char **rest) {
    // Leading commas are skipped, so empty names never appear: `,dists,,thresholds` yields `dists`
    // and `thresholds`.
    char *p = *rest;
    while (*p == ',') ++p;
    if (*p == '\0') {
        *rest = p;
        return nullptr;
    }
    // The comma is overwritten with a terminator, so the list must be writable and is left cut up
    // after the report.
    char *end = std::strchr(p, ',');
    if (end) {
        *end = '\0';
        *rest = end + 1;
    } else {
        *rest = p + std::strlen(p);
    }
    return p;
}

}  // namespace

bool write_selection_report(const Console &console, char *formats, const char *reportPrefix,
                            int nGenes, int nSamples, char **geneNames, double **data,
                            double *ObservedKthDistances, int nSimulations,
                            double **NullKthDistances, int k, NeighbourRecord **neighbourLists,
                            double cutOff, int nConserved, double fdr, int nCore, int *coreGenes,
                            int nExtra, int *extraGenes) {
    const std::string name = std::string(reportPrefix) + "-dbfAll.txt";
    // The file is emptied before any name is looked at: a list with no names still leaves an empty
    // file, and a failed open leaves `formats` unchanged.
    std::FILE *file = std::fopen(name.c_str(), "w");
    if (!file) {
        console.error("File %s can't be written!!!\n", name.c_str());
        return false;
    }
    char *rest = formats;
    for (char *token; (token = next_token(&rest)) != nullptr;) {
        // Names must match exactly, including case and spaces; any other name costs a warning and
        // the remaining sections are still written.
        if (!std::strcmp(token, "coreList")) {
            fprint_genes(file, token, nCore, coreGenes, geneNames);
        } else if (!std::strcmp(token, "coreRawVal")) {
            fprint_value(file, token, nCore, coreGenes, geneNames, nSamples, data);
        } else if (!std::strcmp(token, "extraList")) {
            fprint_genes(file, token, nExtra, extraGenes, geneNames);
        } else if (!std::strcmp(token, "extraRawVal")) {
            fprint_value(file, token, nExtra, extraGenes, geneNames, nSamples, data);
        } else if (!std::strcmp(token, "dists")) {
            fprint_dists(file, token, nGenes, ObservedKthDistances, nSimulations, NullKthDistances);
        } else if (!std::strcmp(token, "knnDists")) {
            fprint_knn_dists(file, token, nGenes, geneNames, k, neighbourLists);
        } else if (!std::strcmp(token, "thresholds")) {
            fprint_thresholds(file, token, cutOff, nConserved, fdr);
        } else {
            console.warn("Unknown format option '%s'.\n", token);
        }
    }
    // The error flag has to be read before fclose, which ends the stream's life. fclose also
    // flushes buffered text, so a full disk may show up only in its result.
    const bool failed = std::ferror(file) != 0;
    const bool closeFailed = std::fclose(file) != 0;
    if (failed || closeFailed) {
        console.error("File %s can't be written!!!\n", name.c_str());
        return false;
    }
    return true;
}

}  // namespace varnolith
