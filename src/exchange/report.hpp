// The selection report behind fprint_selected, with its messages sent to a
// stream of the caller's choosing.
#pragma once

#include <cstdio>

#include "varnolith.h"

namespace varnolith {

// As fprint_selected; messages go to `console`. True when the file was
// opened, written and closed without error.
bool write_selection_report(std::FILE *console, char *formats, const char *reportPrefix,
                            int verbose, int nGenes, int nSamples, char **geneNames, double **data,
                            double *ObservedKthDistances, int nSimulations,
                            double **NullKthDistances, int k, NeighbourRecord **neighbourLists,
                            double cutOff, int nConserved, double fdr, int nCore, int *coreGenes,
                            int nExtra, int *extraGenes);

}  // namespace varnolith
