// The selection report behind fprint_selected, with its messages sent to a
// console of the caller's choosing.
#pragma once

#include "run/console.hpp"
#include "varnolith.h"

namespace varnolith {

// As fprint_selected; messages go to `console`, whose level stands for
// fprint_selected's verbose. True when the file was opened, written and
// closed without error.
bool write_selection_report(const Console &console, char *formats, const char *reportPrefix,
                            int nGenes, int nSamples, char **geneNames, double **data,
                            double *ObservedKthDistances, int nSimulations,
                            double **NullKthDistances, int k, NeighbourRecord **neighbourLists,
                            double cutOff, int nConserved, double fdr, int nCore, int *coreGenes,
                            int nExtra, int *extraGenes);

}  // namespace varnolith
