/*
 * Reads a table with read_file and runs dbf_ on it, exactly as a native
 * caller of the library does, then releases what it owns. Used for the
 * whole-run memory check under valgrind, where every allocation of the
 * reader, the run and the report must be released by the contracts of the
 * C interface: the rows by the run, everything else by this caller.
 *
 *   driver_run_table TABLE GRAPH REPORT_PREFIX [METHOD [K [SIMULATIONS [SEED]]]]
 *
 * Exit status 0 when the run selected at least one gene and both files were
 * written, 1 otherwise.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "release_run_table.h"
#include "varnolith.h"

static long file_size(const char *path) {
    FILE *f = fopen(path, "rb");
    long size = -1;
    if (!f) return -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    fclose(f);
    return size;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s TABLE GRAPH REPORT_PREFIX [METHOD [K [SIMULATIONS [SEED]]]]\n", argv[0]);
        return 2;
    }
    char *method = argc > 4 ? argv[4] : "pearson";
    int k = argc > 5 ? atoi(argv[5]) : 10;
    int nSimulations = argc > 6 ? atoi(argv[6]) : 5;
    int seed = argc > 7 ? atoi(argv[7]) : 1;
    int verbose = 1, nRandom = 1, fdr = 5, extraShift = 2;
    char *graph = argv[2], *prefix = argv[3];
    char formatsText[] = "coreList,coreRawVal,extraList,extraRawVal,dists,knnDists,thresholds";
    char *formats = formatsText;

    int nRows = 0, nCols = 0;
    char **rowNames = NULL, **header = NULL;
    double **values = NULL;
    read_file(argv[1], &nRows, &nCols, &rowNames, &header, &values);

    char **selected = calloc(nRows > 0 ? (size_t)nRows : 1, sizeof(char *));
    dbf_(values, &nRows, &nCols, rowNames, &method, &k, &nSimulations, &verbose, &nRandom, &fdr,
         selected, &graph, &seed, &extraShift, &formats, &prefix);

    int nSelected = 0;
    while (nSelected < nRows && selected[nSelected]) ++nSelected;
    printf("%d genes read, %d selected\n", nRows, nSelected);

    release_run_table(nRows, nCols, rowNames, header, values, selected);

    char report[4096];
    snprintf(report, sizeof report, "%s-dbfAll.txt", prefix);
    return nSelected > 0 && file_size(graph) > 0 && file_size(report) > 0 ? 0 : 1;
}
