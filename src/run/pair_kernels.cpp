// The baseline block kernels, the panels they read, and the run-time choice
// of the instruction set.
#include "run/pair_kernels.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#include "run/pair_kernels_body.hpp"

AlignedDoubles aligned_zeros(std::size_t count) {
    // 64 bytes: a block's row of a panel is two cache lines and never
    // straddles a third.
    const std::size_t bytes = (count * sizeof(double) + 63) / 64 * 64;
    auto *p = static_cast<double *>(std::aligned_alloc(64, bytes > 0 ? bytes : 64));
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, bytes);
    return AlignedDoubles(p);
}

// Copies row-major rows into block panels; lanes past the last gene stay 0.
template <class RowOf>
AlignedDoubles to_panels(int nGenes, int nSamples, int nBlocks, RowOf row_of) {
    AlignedDoubles out =
        aligned_zeros(static_cast<std::size_t>(nBlocks) * nSamples * kBlockLanes);
    for (int g = 0; g < nGenes; ++g) {
        const double *x = row_of(g);
        double *block = out.get() + static_cast<std::size_t>(g / kBlockLanes) * nSamples * kBlockLanes;
        for (int s = 0; s < nSamples; ++s)
            block[static_cast<std::size_t>(s) * kBlockLanes + g % kBlockLanes] = x[s];
    }
    return out;
}

}  // namespace

PartnerPanels make_panels(const PreparedRows &prepared) {
    PartnerPanels p;
    p.method = prepared.method;
    p.nGenes = prepared.nGenes;
    p.nSamples = prepared.nSamples > 0 ? prepared.nSamples : 0;
    p.nBlocks = (p.nGenes + kBlockLanes - 1) / kBlockLanes;
    p.spearmanFactor = prepared.spearmanFactor;
    p.rows = prepared.rows.data();
    if (uses_centred_rows(p.method) || p.method == Method::euclidean) {
        p.values = to_panels(p.nGenes, p.nSamples, p.nBlocks,
                             [&](int g) { return static_cast<const double *>(prepared.rows[g]); });
    }
    if (uses_centred_rows(p.method)) {
        p.sums = aligned_zeros(static_cast<std::size_t>(p.padded_genes()));
        for (int g = 0; g < p.nGenes; ++g) p.sums[g] = prepared.sumsOfSquares[static_cast<std::size_t>(g)];
        p.rowSums = prepared.sumsOfSquares.data();
    }
    if (uses_ranks(p.method) && p.nSamples > 0) {
        p.ranks = to_panels(p.nGenes, p.nSamples, p.nBlocks, [&](int g) { return prepared.rank_row(g); });
        p.rankRows = prepared.ranks.data();
    }
    return p;
}

BlockKernel baseline_block_kernel(Method method) { return kernel_for(method); }

BlockKernel block_kernel(Method method) {
    if (BlockKernel k = avx2_block_kernel(method)) return k;
    return baseline_block_kernel(method);
}

const char *block_kernel_path() {
    return avx2_block_kernel(Method::pearson) ? "avx2" : "baseline";
}

}  // namespace varnolith
