// The baseline block kernels, the panels they read, and the run-time choice
// of the instruction set.
#include "kernels/pair_kernels.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernels/dispatch.hpp"

namespace varnolith {

namespace {

// Two doubles per vector: SSE2 on x86-64, whatever the target offers
// elsewhere (the compiler splits or maps the generic vector).
typedef double V __attribute__((vector_size(16)));
// Eight vectors per row already take half the sixteen SSE registers; a
// second row would spill.
constexpr int kRowsAtOnce = 1;

inline V vsqrt(V x) {
#if defined(__SSE2__)
    return reinterpret_cast<V>(_mm_sqrt_pd(reinterpret_cast<__m128d>(x)));
#else
    return V{__builtin_sqrt(x[0]), __builtin_sqrt(x[1])};
#endif
}

#include "kernels/pair_kernels_body.hpp"

}  // namespace

PanelShape panel_shape(const PreparedRows &prepared) {
    PanelShape shape;
    shape.measure = kernel_measure(prepared.measure);
    shape.nGenes = prepared.nGenes;
    shape.nSamples = prepared.nSamples > 0 ? prepared.nSamples : 0;
    shape.nBlocks = (shape.nGenes + kBlockLanes - 1) / kBlockLanes;
    return shape;
}

PartnerPanels make_panels(const PreparedRows &prepared, const ParallelFor &each) {
    PartnerPanels p;
    static_cast<PanelShape &>(p) = panel_shape(prepared);
    p.spearmanFactor = prepared.spearmanFactor;
    p.rows = prepared.rows.data();
    if (uses_centred_rows(p.measure) || p.measure == Measure::euclidean) {
        p.values = to_panels<double>(p.nGenes, p.nSamples, p.nBlocks,
                                     [&](int g, int s) { return prepared.rows[static_cast<std::size_t>(g)][s]; }, each);
    }
    if (uses_centred_rows(p.measure)) {
        p.sums = aligned_zeros<double>(static_cast<std::size_t>(p.padded_genes()));
        for (int g = 0; g < p.nGenes; ++g) p.sums[g] = prepared.sumsOfSquares[static_cast<std::size_t>(g)];
        p.rowSums = prepared.sumsOfSquares.data();
    }
    if (uses_ranks(p.measure) && p.nSamples > 0) {
        p.ranks = to_panels<double>(p.nGenes, p.nSamples, p.nBlocks,
                                    [&](int g, int s) { return prepared.rank_row(g)[s]; }, each);
        p.rankRows = prepared.ranks.data();
    }
    return p;
}

BlockKernel baseline_block_kernel(Measure measure) { return kernel_for(measure); }

BlockKernel block_kernel(Measure measure) {
    return choose_variant(baseline_block_kernel(measure), avx2_block_kernel(measure),
                          avx512_block_kernel(measure));
}

}  // namespace varnolith
