// The package's .C entry with a thread count: DBF's thirteen arguments and
// the number of worker threads. No output depends on that number.
#include "capi/run_entries.hpp"

extern "C" void varnolith_dbf_threads(double *matrix, int *nGenes, int *nSamples,
                                      char **geneNames, char **method, int *k,
                                      int *nSimulations, int *verbose, int *nRandom, int *fdr,
                                      char **selectedNames, char **graphFile, int *seed,
                                      int *threads) {
    varnolith::run_column_major(matrix, nGenes, nSamples, geneNames, method, k, nSimulations,
                                verbose, nRandom, fdr, selectedNames, graphFile, seed,
                                *threads > 0 ? *threads : 1);
}
