/*
 * varnolith.h -- the C interface of the Varnolith library.
 *
 * Varnolith keeps the genes of an expression matrix that sit in dense,
 * co-expressed neighbourhoods. One call of DBF (from R, through .C) or of
 * dbf_ (from native code) finds every gene's k nearest neighbours, estimates
 * by resampling how near a k-th neighbour would be by chance, cuts at a false
 * discovery rate, hands back the selected names and writes the neighbour graph
 * among them.
 *
 * Conventions that hold for every function below:
 *   - Every array and string handed to a caller is a block of the C heap,
 *     allocated with malloc and released by the caller with free, nested
 *     results from the inside out (strings, then rows, then the pointer array).
 *   - Matrices in "rows" form are arrays of row pointers, one malloc block per
 *     row. Column-major arrays hold element (r, c) at index r + c * nRows.
 *   - Functions that fill a caller's array allocate nothing.
 *   - Nothing is kept between calls; every call runs on the calling thread.
 *   - Messages go to the standard error stream.
 */
#ifndef VARNOLITH_H
#define VARNOLITH_H

#include <stdio.h>

#if defined(_WIN32)
#  define VARNOLITH_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#  define VARNOLITH_EXPORT __attribute__((visibility("default")))
#else
#  define VARNOLITH_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Shared record
 * ====================================================================== */

/* One neighbour of a gene: its distance and its 0-based row. A gene's
 * neighbour list is an array of k such records, always moved whole. */
typedef struct NeighbourRecord {
    double distance;
    int index;
} NeighbourRecord;

/* ======================================================================
 * Run entries
 * ====================================================================== */

/* Host entry for R's .C. Runs one density filter run on the nGenes x nSamples
 * column-major matrix `matrix` (element (g, s) at g + s * nGenes), with no
 * report and extraShift 0. The matrix is copied and never changed. The first
 * slots of selectedNames (room for nGenes) receive pointers to the selected
 * strings of geneNames; the graph is written to *graphFile. seed 0 takes the
 * seed from the clock. Invalid arguments are reported on stderr and leave
 * selectedNames untouched. */
VARNOLITH_EXPORT void DBF(double *matrix, int *nGenes, int *nSamples, char **geneNames,
                          char **method, int *k, int *nSimulations, int *verbose,
                          int *nRandom, int *fdr, char **selectedNames, char **graphFile,
                          int *seed);

/* The full run. `data` holds nGenes rows of nSamples doubles, each a malloc
 * block: the rows pass to the run, which may change their values and frees
 * every row before it returns (also when it rejects its arguments); the array
 * of row pointers stays the caller's. geneNames and every string stay the
 * caller's; selectedNames receives pointers into geneNames, not copies.
 * method: "pearson", "spearman", "euclidean", "spm" or "spgm". nRandom sizes
 * the random pool in units of 131072 distances. fdr is a percentage.
 * extraShift: neighbour ranks below the k-th that the extra class looks at.
 * formats: comma-separated report sections, "" for no report; the report
 * goes to *reportPrefix followed by "-dbfAll.txt". */
VARNOLITH_EXPORT void dbf_(double **data, int *nGenes, int *nSamples, char **geneNames,
                           char **method, int *k, int *nSimulations, int *verbose,
                           int *nRandom, int *fdr, char **selectedNames, char **graphFile,
                           int *seed, int *extraShift, char **formats, char **reportPrefix);

/* Prints "Time = %7.2f\n" with (now - start) / 1000 seconds when verbose > 1.
 * now and start are clock readings in milliseconds. */
VARNOLITH_EXPORT void logClock(int now, int start, int verbose);

/* ======================================================================
 * Distance preparation
 * ====================================================================== */

/* Ranks of values[0..count-1], in the order of the values, from 1 to count;
 * tied values share the mean of their positions (3, 1, 3, 2 gives
 * 3.5, 1, 3.5, 2). values is not changed. The returned array of count doubles
 * (an empty block when count <= 0) is allocated with malloc and belongs to
 * the caller, who releases it with free; NULL when memory runs out. */
VARNOLITH_EXPORT double *rank_transform(const double *values, int count);

/* ======================================================================
 * Gene classes and the name order
 * ====================================================================== */

/* Core genes: the rows i whose distance at position k - 1 of
 * neighbourLists[i] (ascending lists of k records) is strictly below cutOff.
 * *nCore receives the count and *coreGenes a new ascending array of exactly
 * that many indices (a zero-size block when there are none), allocated with
 * malloc; it belongs to the caller, who releases it with free. When memory
 * runs out the failure is printed and no gene is handed back. */
VARNOLITH_EXPORT void compute_core_genes(int nGenes, double cutOff,
                                         NeighbourRecord **neighbourLists, int k,
                                         int *nCore, int **coreGenes);

/* Extra genes: the rows whose distance at position k - 1 - extraShift is
 * strictly below cutOff while the distance at position k - 1 is at or above
 * it. Needs 0 <= extraShift <= k - 1. Outputs and ownership as for
 * compute_core_genes. */
VARNOLITH_EXPORT void compute_extra_genes(int nGenes, double cutOff,
                                          NeighbourRecord **neighbourLists, int k,
                                          int extraShift, int *nExtra, int **extraGenes);

/* strcmp of two zero-terminated strings: the order of the selected names. */
VARNOLITH_EXPORT int compare(const void *a, const void *b);

/* ======================================================================
 * Neighbour heap: a max-heap of NeighbourRecord by distance. The caller owns
 * the array and passes the number of records held to every call.
 * ====================================================================== */

/* Inserts (distance, index) into the heap of `position` records, filling slot
 * `position`. Nothing is allocated. */
VARNOLITH_EXPORT void add_value(NeighbourRecord *list, int position, double distance,
                                int index);

/* Removes the root of the heap of `size` >= 1 records, copying it to *out
 * unless out is NULL. Slot size - 1 is then outside the heap. */
VARNOLITH_EXPORT void remove_root(NeighbourRecord *list, int size, NeighbourRecord *out);

/* Overwrites the root of the heap of `size` records with (distance, index)
 * and restores the heap order. */
VARNOLITH_EXPORT void replace_root(NeighbourRecord *list, int size, double distance,
                                   int index);

/* ======================================================================
 * Distance heap: a max-heap of doubles; the same shape and contracts.
 * ====================================================================== */

/* Inserts value into the heap of `position` values, filling slot `position`. */
VARNOLITH_EXPORT void add_double(double *heap, int position, double value);

/* Removes the root of the heap of `size` >= 1 values, copying it to *out
 * unless out is NULL. */
VARNOLITH_EXPORT void remove_root_double(double *heap, int size, double *out);

/* Overwrites the root of the heap of `size` values and restores the order. */
VARNOLITH_EXPORT void replace_double(double *heap, int size, double value);

/* Test routine: fills a local heap with 200 values drawn from the C library's
 * rand. Keeps nothing; its only effect is on the state of rand. */
VARNOLITH_EXPORT void test_replace_root(void);

/* ======================================================================
 * Layout conversions between column-major arrays and row matrices
 * ====================================================================== */

/* A new matrix of nRows rows of nCols doubles copied from the column-major
 * array. The pointer array and each row are malloc blocks that belong to the
 * caller, who frees each row and then the array. */
VARNOLITH_EXPORT double **read_double_matrix(int nRows, int nCols, const double *columnMajor);

/* Fills the caller's column-major array (at least nRows * nCols doubles) from
 * rows. Allocates and releases nothing. */
VARNOLITH_EXPORT void write_double_matrix(int nRows, int nCols, double **rows,
                                          double *columnMajor);

/* A new matrix of nRows rows of nCols fresh copies of the strings of the
 * column-major array. Strings, rows and the pointer array are malloc blocks
 * that belong to the caller, released in that order. */
VARNOLITH_EXPORT char ***read_char_matrix(int nRows, int nCols, char **columnMajor);

/* Stores the string pointers of rows into the caller's column-major array;
 * no string is copied, so both then share the same strings. */
VARNOLITH_EXPORT void write_char_matrix(int nRows, int nCols, char ***rows,
                                        char **columnMajor);

/* A new column-major array of nRows * nCols doubles widened from the float
 * rows. One malloc block that belongs to the caller, who releases it with
 * free. */
VARNOLITH_EXPORT double *Cfloat2Rdouble(int nRows, int nCols, float **rows);

/* ======================================================================
 * Tab-separated table reader
 * ====================================================================== */

/* Reads a table: a header line of column names, then one line per row, a
 * name and nCols numbers, fields separated by runs of tabs. *nCols is the
 * number of header fields minus 1; *nRows the number of data lines (empty
 * lines are skipped). *headerFields receives the nCols + 1 header fields,
 * *rowNames the row names, *values nRows rows of nCols doubles; a field that
 * holds no number and a missing field read as NaN. Every string, row and
 * array is a malloc block that belongs to the caller. A file that cannot be
 * opened prints "File %s not found!!!" and ends the process with status -1. */
VARNOLITH_EXPORT void read_file(const char *path, int *nRows, int *nCols, char ***rowNames,
                                char ***headerFields, double ***values);

/* Cuts text into the maximal runs of characters not in the set `delimiters`
 * and returns their number. *tokens receives a new array of that many new
 * strings (an empty but allocated array when there are none); the caller frees
 * each token and then the array. text is not changed. */
VARNOLITH_EXPORT int split(char ***tokens, const char *text, const char *delimiters);

/* ======================================================================
 * Selection report file
 * ====================================================================== */

/* Writes reportPrefix + "-dbfAll.txt" with one section per comma-separated
 * name of formats, in the order listed: coreList, coreRawVal, extraList,
 * extraRawVal, dists, knnDists, thresholds. The caller's formats string is
 * left cut after its first name. Unknown names are reported when verbose > 1.
 * A file that cannot be opened or written is reported with
 * "File %s can't be written!!!". Nothing is allocated for the caller. */
VARNOLITH_EXPORT void fprint_selected(char *formats, const char *reportPrefix, int verbose,
                                      int nGenes, int nSamples, char **geneNames,
                                      double **data, double *ObservedKthDistances,
                                      int nSimulations, double **NullKthDistances, int k,
                                      NeighbourRecord **neighbourLists, double cutOff,
                                      int nConserved, double fdr, int nCore, int *coreGenes,
                                      int nExtra, int *extraGenes);

/* The section writers: each writes ">>label" and then its lines to the open
 * stream `file`, fields separated by tabs, reals with "%f". */

/* Lines "row\tname" for the count rows of genes; names is indexed by row. */
VARNOLITH_EXPORT void fprint_genes(FILE *file, const char *label, int count, const int *genes,
                                   char **names);

/* Lines "name\tv0\tv1..." with the nValues values of rows[genes[i]]. */
VARNOLITH_EXPORT void fprint_value(FILE *file, const char *label, int count, const int *genes,
                                   char **names, int nValues, double **rows);

/* Lines "first[i]\tcolumns[0][i]\t...\tcolumns[nCols-1][i]" for i < count. */
VARNOLITH_EXPORT void fprint_dists(FILE *file, const char *label, int count,
                                   const double *first, int nCols, double **columns);

/* Lines "names[i]\td0\td10\td20..." with the distances of records 0, 10, 20,
 * ... below k of lists[i]. */
VARNOLITH_EXPORT void fprint_knn_dists(FILE *file, const char *label, int count, char **names,
                                       int k, NeighbourRecord **lists);

/* The header line alone. */
VARNOLITH_EXPORT void fprint_stat_dists(FILE *file, const char *label);

/* Three lines: cutOff ("%f"), nConserved ("%d"), fdr ("%f"). */
VARNOLITH_EXPORT void fprint_thresholds(FILE *file, const char *label, double cutOff,
                                        int nConserved, double fdr);

#ifdef __cplusplus
}
#endif

#endif /* VARNOLITH_H */
