// The C entries' work with a thread count: dbf_ and DBF run it with one
// thread, as their contract says; a host that can pass a count (the R
// package) calls these directly.
#pragma once

namespace varnolith {

// dbf_ on `threads` workers; the same arguments, ownership and results.
void run_rows(double **data, int *nGenes, int *nSamples, char **geneNames, char **method, int *k,
              int *nSimulations, int *verbose, int *nRandom, int *fdr, char **selectedNames,
              char **graphFile, int *seed, int *extraShift, char **formats, char **reportPrefix,
              int threads);

// DBF on `threads` workers.
void run_column_major(double *matrix, int *nGenes, int *nSamples, char **geneNames, char **method,
                      int *k, int *nSimulations, int *verbose, int *nRandom, int *fdr,
                      char **selectedNames, char **graphFile, int *seed, int threads);

}  // namespace varnolith
