/* A native caller of dbf_, for comparing what R users get with what a C
 * program gets from the same matrix and arguments.
 *
 *   native_dbf MATRIX.bin NAMES.txt NGENES NSAMPLES METHOD K NSIM NRANDOM FDR SEED GRAPH
 *
 * MATRIX.bin holds NGENES rows of NSAMPLES doubles, one row after the other,
 * in the machine's byte order; NAMES.txt one gene name per line. The selected
 * names are printed to stdout, one a line. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "varnolith.h"

int main(int argc, char **argv)
{
    if (argc != 12) {
        fprintf(stderr, "usage: native_dbf MATRIX NAMES NGENES NSAMPLES METHOD K NSIM NRANDOM FDR SEED GRAPH\n");
        return 2;
    }
    int nGenes = atoi(argv[3]), nSamples = atoi(argv[4]);
    int k = atoi(argv[6]), nSimulations = atoi(argv[7]), nRandom = atoi(argv[8]);
    int fdr = atoi(argv[9]), seed = atoi(argv[10]);
    int verbose = 0, extraShift = 0;
    char *method = argv[5], *graphFile = argv[11];
    char formats[1] = "", reportPrefix[1] = "";

    FILE *values = fopen(argv[1], "rb");
    FILE *namesFile = fopen(argv[2], "r");
    if (!values || !namesFile) {
        fprintf(stderr, "native_dbf: cannot open the inputs\n");
        return 2;
    }
    double **rows = malloc(sizeof *rows * (size_t)nGenes);
    char **names = malloc(sizeof *names * (size_t)nGenes);
    char **selected = calloc((size_t)nGenes, sizeof *selected);
    char line[4096];
    for (int g = 0; g < nGenes; g++) {
        rows[g] = malloc(sizeof **rows * (size_t)nSamples);
        if (fread(rows[g], sizeof **rows, (size_t)nSamples, values) != (size_t)nSamples ||
            !fgets(line, sizeof line, namesFile)) {
            fprintf(stderr, "native_dbf: short input at gene %d\n", g);
            return 2;
        }
        line[strcspn(line, "\r\n")] = '\0';
        names[g] = malloc(strlen(line) + 1);
        strcpy(names[g], line);
    }
    fclose(values);
    fclose(namesFile);

    char *formatsPtr = formats, *prefixPtr = reportPrefix;
    dbf_(rows, &nGenes, &nSamples, names, &method, &k, &nSimulations, &verbose, &nRandom,
         &fdr, selected, &graphFile, &seed, &extraShift, &formatsPtr, &prefixPtr);

    for (int g = 0; g < nGenes && selected[g]; g++) printf("%s\n", selected[g]);
    for (int g = 0; g < nGenes; g++) free(names[g]);
    free(names);
    free(selected);
    free(rows);  /* the rows themselves were released by the run */
    return 0;
}
