/*
 * What a native caller of read_file and dbf_ still owns after the run, and
 * releases: the rows went to the run; the names, the nCols + 1 header fields
 * and the arrays are the caller's.
 */
#ifndef VARNOLITH_TESTS_RELEASE_RUN_TABLE_H
#define VARNOLITH_TESTS_RELEASE_RUN_TABLE_H

#include <stdlib.h>

static void release_run_table(int nRows, int nCols, char **rowNames, char **header, double **values,
                              char **selected) {
    for (int i = 0; i < nRows; ++i) free(rowNames[i]);
    for (int j = 0; j <= nCols; ++j) free(header[j]);
    free(rowNames);
    free(header);
    free(values);
    free(selected);
}

#endif
