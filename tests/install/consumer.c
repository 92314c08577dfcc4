/*
 * A native program built against an installed Varnolith: reads a table with
 * read_file, runs dbf_ on it and prints the selected names, one per line.
 *
 *   consumer TABLE GRAPH METHOD K SIMULATIONS POOL FDR SEED
 */
#include <stdio.h>
#include <stdlib.h>

#include <varnolith.h>

#include "../release_run_table.h"

int main(int argc, char **argv) {
    if (argc != 9) {
        fprintf(stderr, "usage: %s TABLE GRAPH METHOD K SIMULATIONS POOL FDR SEED\n", argv[0]);
        return 2;
    }
    char *graph = argv[2], *method = argv[3], *formats = "", *prefix = "";
    int k = atoi(argv[4]), nSimulations = atoi(argv[5]), nRandom = atoi(argv[6]);
    int fdr = atoi(argv[7]), seed = atoi(argv[8]), verbose = 0, extraShift = 0;

    int nRows = 0, nCols = 0;
    char **rowNames = NULL, **header = NULL;
    double **values = NULL;
    read_file(argv[1], &nRows, &nCols, &rowNames, &header, &values);

    char **selected = calloc(nRows > 0 ? (size_t)nRows : 1, sizeof *selected);
    dbf_(values, &nRows, &nCols, rowNames, &method, &k, &nSimulations, &verbose, &nRandom, &fdr,
         selected, &graph, &seed, &extraShift, &formats, &prefix);
    for (int i = 0; i < nRows && selected[i]; ++i) puts(selected[i]);

    release_run_table(nRows, nCols, rowNames, header, values, selected);
    return 0;
}
