// The baseline block kernels, the panels they read, and the run-time choice
// of the instruction set.
#include "kernels/pair_kernels.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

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

// Lane by lane both branches give the correctly rounded root, so the choice between them does not
// change a bit of the distances.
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
    // A negative count becomes 0 here, because the panel sizes are later computed as std::size_t,
    // where a negative value would wrap to a huge one.
    shape.nSamples = prepared.nSamples > 0 ? prepared.nSamples : 0;
    // Rounds up, so a partly filled last block counts: 40 genes give (40 + 15) / 16 = 3 blocks,
    // the third with 8 lanes in use.
    shape.nBlocks = (shape.nGenes + kBlockLanes - 1) / kBlockLanes;
    return shape;
}

// Copies no table: the pointers borrow from `prepared`, which must outlive the result and anything
// built from it, make_panels' result included.
PartnerPanels partner_rows(const PreparedRows &prepared) {
    PartnerPanels p;
    static_cast<PanelShape &>(p) = panel_shape(prepared);
    p.spearmanFactor = prepared.spearmanFactor;
    p.rows = prepared.rows.data();
    if (uses_centred_rows(p.measure)) p.rowSums = prepared.sumsOfSquares.data();
    // A null rankRows also tells make_panels and fill_block that there is no rank panel to build.
    if (uses_ranks(p.measure) && p.nSamples > 0) p.rankRows = prepared.ranks.data();
    return p;
}

PartnerPanels make_panels(const PreparedRows &prepared, const ParallelFor &each) {
    PartnerPanels p = partner_rows(prepared);
    if (uses_centred_rows(p.measure) || p.measure == Measure::euclidean) {
        p.ownValues = to_panels<double>(p.nGenes, p.nSamples, p.nBlocks,
                                        [&](int g, int s) { return prepared.rows[static_cast<std::size_t>(g)][s]; }, each);
        p.values = p.ownValues.get();
    }
    if (uses_centred_rows(p.measure)) {
        // Padded to whole blocks because the kernel loads all sixteen sums of a block, even where
        // the last one has fewer genes.
        p.ownSums = aligned_zeros<double>(static_cast<std::size_t>(p.padded_genes()));
        for (int g = 0; g < p.nGenes; ++g) p.ownSums[g] = prepared.sumsOfSquares[static_cast<std::size_t>(g)];
        p.sums = p.ownSums.get();
    }
    if (p.rankRows) {
        p.ownRanks = to_panels<double>(p.nGenes, p.nSamples, p.nBlocks,
                                       [&](int g, int s) { return prepared.rank_row(g)[s]; }, each);
        p.ranks = p.ownRanks.get();
    }
    return p;
}

// Only the partner side is narrowed to one block. The row pointers still span the whole table, so
// a kernel takes block 0 of this view but keeps its table-wide `first`.
const PartnerPanels &fill_block(const PartnerPanels &rows, const PreparedRows &prepared, int block) {
    struct Scratch {
        PartnerPanels view;
        std::vector<double> values, ranks, sums;
    };
    // Kept between calls, so the vectors allocate only when a panel outgrows their capacity.
    thread_local Scratch scratch;
    PartnerPanels &v = scratch.view;
    static_cast<PanelShape &>(v) = rows;
    v.rows = rows.rows;
    v.rankRows = rows.rankRows;
    v.rowSums = rows.rowSums;
    v.spearmanFactor = rows.spearmanFactor;
    const int m = rows.nSamples, g0 = block * kBlockLanes;
    // Needs block < nBlocks, which keeps this at 1 or more. With 40 genes, block 2 starts at gene
    // 32 and fills min(16, 8) = 8 lanes.
    const int lanes = std::min(kBlockLanes, rows.nGenes - g0);
    const auto size = static_cast<std::size_t>(m) * kBlockLanes;
    // Row by row into the lanes: each row is read in order once.
    auto fill = [&](std::vector<double> &panel, auto row) {
        // resize leaves the previous block's numbers in place, so the spare lanes have to be
        // zeroed explicitly below.
        panel.resize(size);
        double *to = panel.data();
        for (int l = 0; l < lanes; ++l) {
            const double *from = row(g0 + l);
            for (int s = 0; s < m; ++s) to[static_cast<std::size_t>(s) * kBlockLanes + l] = from[s];
        }
        for (int l = lanes; l < kBlockLanes; ++l)
            for (int s = 0; s < m; ++s) to[static_cast<std::size_t>(s) * kBlockLanes + l] = 0.0;
        return to;
    };
    // The view outlives the call and may last have served another measure; clearing these drops
    // pointers that this measure does not set.
    v.values = v.ranks = v.sums = nullptr;
    if (uses_centred_rows(v.measure) || v.measure == Measure::euclidean)
        v.values = fill(scratch.values, [&](int g) { return prepared.rows[static_cast<std::size_t>(g)]; });
    if (rows.rankRows)
        v.ranks = fill(scratch.ranks, [&](int g) { return prepared.rank_row(g); });
    if (uses_centred_rows(v.measure)) {
        scratch.sums.assign(kBlockLanes, 0.0);
        for (int l = 0; l < lanes; ++l) scratch.sums[static_cast<std::size_t>(l)] = prepared.sumsOfSquares[static_cast<std::size_t>(g0 + l)];
        v.sums = scratch.sums.data();
    }
    return v;
}

BlockKernel baseline_block_kernel(Measure measure) { return kernel_for(measure); }

// Chooses afresh at each call, so a pointer already taken is unaffected by a later
// force_instruction_set.
BlockKernel block_kernel(Measure measure) {
    return choose_variant(baseline_block_kernel(measure), avx2_block_kernel(measure),
                          avx512_block_kernel(measure));
}

}  // namespace varnolith
