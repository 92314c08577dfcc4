// The gene classes and the name order: counts and malloc arrays of the
// caller's.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "capi/blocks.hpp"
#include "capi/guard.hpp"
#include "capi/standard_error.hpp"
#include "select/cut_off.hpp"
#include "output/graph_file.hpp"
#include "varnolith.h"

using varnolith::capi::Failure;
using varnolith::capi::guarded;
using varnolith::capi::new_block;

namespace {

// A negative count becomes 0 first; cast directly, it would turn into a huge span length.
std::span<const NeighbourRecord *const> lists_of(NeighbourRecord **lists, int nGenes) {
    return {lists, static_cast<std::size_t>(nGenes > 0 ? nGenes : 0)};
}

// Both outputs are always set; a failure hands back no gene.
template <class Classify>
void hand_back(const char *entry, Classify classify, int *count, int **genes) {
    guarded(
        [&] {
            // The genes are found before either output is written, so a throw here leaves both to
            // the failure branch.
            const std::vector<int> found = classify();
            // With no gene found this is still a real block, which the caller frees as usual.
            int *out = new_block<int>(found.size());
            std::copy(found.begin(), found.end(), out);
            *count = static_cast<int>(found.size());
            *genes = out;
        },
        [&](const Failure &f) {
            // The level is fixed at 1 because these entries take no verbose argument.
            varnolith::Console(&varnolith::entry_console(), 1)
                .error("%s failed: %s; no gene was handed back.\n", entry, f.what);
            *count = 0;
            *genes = new_block<int>(0);
        });
}

}  // namespace

extern "C" void compute_core_genes(int nGenes, double cutOff, NeighbourRecord **neighbourLists,
                                   int k, int *nCore, int **coreGenes) {
    hand_back("compute_core_genes",
              [&] { return varnolith::selected_genes(lists_of(neighbourLists, nGenes), k, cutOff); },
              nCore, coreGenes);
}

extern "C" void compute_extra_genes(int nGenes, double cutOff, NeighbourRecord **neighbourLists,
                                    int k, int extraShift, int *nExtra, int **extraGenes) {
    hand_back("compute_extra_genes",
              [&] {
                  // extraShift comes before cutOff here, the reverse of the C entry. An int and a
                  // double convert to each other silently, so a swap would still compile.
                  return varnolith::extra_genes(lists_of(neighbourLists, nGenes), k, extraShift,
                                                cutOff);
              },
              nExtra, extraGenes);
}

// Both arguments are taken as the strings themselves, not as pointers to string pointers. If the
// comparison throws, the two names count as equal.
extern "C" int compare(const void *a, const void *b) {
    return guarded(
        [&] {
            return varnolith::compare_names(static_cast<const char *>(a),
                                            static_cast<const char *>(b));
        },
        [](const Failure &) { return 0; });
}
