// The run entries: dbf_ for native callers, DBF for R's .C, and logClock.
// Both runs take one worker thread, as their contract says.
#include <cstdlib>
#include <span>

#include "capi/guard.hpp"
#include "capi/standard_error.hpp"
#include "engine/console.hpp"
#include "api/run.hpp"
#include "varnolith.h"

using varnolith::capi::Failure;
using varnolith::capi::guarded;

namespace {

// Releases the rows that the run was handed, whatever happens inside it.
struct RowRelease {
    // The rows are freed one by one, but the pointer array is not: it stays with whoever made it.
    double **rows;
    int n;
    // free accepts a null row, and a count of zero or less frees nothing.
    ~RowRelease() {
        for (int g = 0; g < n; ++g) std::free(rows[g]);
    }
};

// dbf_'s work: the same arguments, ownership and results.
void run_rows(double **data, int *nGenes, int *nSamples, char **geneNames, char **method, int *k,
              int *nSimulations, int *verbose, int *nRandom, int *fdr, char **selectedNames,
              char **graphFile, int *seed, int *extraShift, char **formats, char **reportPrefix) {
    const int n = *nGenes;
    // Declared outside guarded, so the rows outlive both the run and the failure handler and are
    // then freed on every way out, a refused run included.
    RowRelease release{data, n};
    guarded(
        [&] {
            // Fields not set below keep their defaults, among them the classic null scheme and no
            // cancellation callback.
            varnolith::RunArguments a;
            a.nGenes = n;
            a.nSamples = *nSamples;
            a.measure = *method;
            // Limits the measure names to those the C entries take; the default would admit every
            // measure.
            a.measures = varnolith::MeasureSet::entries;
            a.k = *k;
            a.nSimulations = *nSimulations;
            a.verbose = *verbose;
            a.nRandom = *nRandom;
            a.fdr = *fdr;  // a whole percent here
            a.seed = *seed;
            a.extraShift = *extraShift;
            // Assigning a char pointer always fills the optional, so a run started here never has
            // the "none" state of graphFile.
            a.graphFile = *graphFile;
            a.formats = *formats;
            a.reportPrefix = *reportPrefix;
            a.threads = 1;
            a.console = &varnolith::entry_console();
            const std::size_t rows = static_cast<std::size_t>(n > 0 ? n : 0);
            const varnolith::RunResult r = varnolith::run_density_filter(
                std::span<double *const>(data, rows), std::span<char *const>(geneNames, rows), a);
            // The run has already printed why it stopped, so nothing is added, and selectedNames
            // keeps its old contents.
            if (!r.ok) return;
            // Pointers are handed over, not copies of the names. With rows 2 and 5 selected, slots
            // 0 and 1 point to the names of genes 2 and 5, and later slots are not written. The
            // caller must provide a slot for each selected gene.
            for (std::size_t i = 0; i < r.selected.size(); ++i)
                selectedNames[i] = geneNames[r.selected[i]];
        },
        // selectedNames is left untouched.
        [&](const Failure &f) {
            const varnolith::Console console(&varnolith::entry_console(), *verbose);
            if (f.outOfMemory)
                console.error("The run ran out of memory; no result was handed back.\n");
            else
                console.error("The run failed: %s\n", f.what);
        });
}

// DBF's work: dbf_ on a copy of the host's column-major matrix.
void run_column_major(double *matrix, int *nGenes, int *nSamples, char **geneNames, char **method,
                      int *k, int *nSimulations, int *verbose, int *nRandom, int *fdr,
                      char **selectedNames, char **graphFile, int *seed) {
    // The rows are copies: the host's matrix is never changed.
    double **rows = read_double_matrix(*nGenes, *nSamples, matrix);
    // No row has been handed to run_rows yet, so there is nothing to release on this path.
    if (!rows) {
        varnolith::Console(&varnolith::entry_console(), *verbose).error("The run ran out of memory; no result was handed back.\n");
        return;
    }
    // DBF has no arguments for the shift and the report, but run_rows reads them through pointers,
    // so they need variables that live until it returns.
    int extraShift = 0;
    char empty[1] = {'\0'};
    char *formats = empty;
    char *reportPrefix = empty;
    run_rows(rows, nGenes, nSamples, geneNames, method, k, nSimulations, verbose, nRandom, fdr,
             selectedNames, graphFile, seed, &extraShift, &formats, &reportPrefix);
    // run_rows has freed the rows themselves; only the pointer array is left. It cannot go
    // earlier, because the release reads the row pointers from it.
    std::free(rows);
}

}  // namespace

// Takes over the rows: each data[g] must be a malloc block of its own, and the caller may not use
// or free it afterwards. The data array itself remains the caller's.
extern "C" void dbf_(double **data, int *nGenes, int *nSamples, char **geneNames, char **method,
                     int *k, int *nSimulations, int *verbose, int *nRandom, int *fdr,
                     char **selectedNames, char **graphFile, int *seed, int *extraShift,
                     char **formats, char **reportPrefix) {
    run_rows(data, nGenes, nSamples, geneNames, method, k, nSimulations, verbose, nRandom, fdr,
             selectedNames, graphFile, seed, extraShift, formats, reportPrefix);
}

extern "C" void DBF(double *matrix, int *nGenes, int *nSamples, char **geneNames, char **method,
                    int *k, int *nSimulations, int *verbose, int *nRandom, int *fdr,
                    char **selectedNames, char **graphFile, int *seed) {
    run_column_major(matrix, nGenes, nSamples, geneNames, method, k, nSimulations, verbose, nRandom,
                     fdr, selectedNames, graphFile, seed);
}

extern "C" void logClock(int now, int start, int verbose) {
    guarded(
        [&] {
            // The cast comes before the division, which keeps the fraction: a difference of 2500
            // prints as 2.50, where int division would give 2.
            varnolith::Console(&varnolith::entry_console(), verbose)
                .warn("Time = %7.2f\n", static_cast<double>(now - start) / 1000);
        },
        varnolith::capi::ignore);
}
