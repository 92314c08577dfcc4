// Pair distances of one gene against a block of partners at once. The
// partners' prepared values are copied into panels, sample-major within a
// block, so that the partners sit side by side in SIMD lanes while each
// pair's own sum still runs over the samples in order from 0.0: the results
// are the bits of run_distance, never an approximation of them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "run/distances.hpp"

namespace varnolith {

// Partners per block: four AVX2 vectors in flight, enough to hide the add
// latency of one sample's step.
constexpr int kBlockLanes = 16;

struct AlignedFree {
    void operator()(double *p) const { std::free(p); }
};
using AlignedDoubles = std::unique_ptr<double[], AlignedFree>;

struct PartnerPanels {
    Method method = Method::pearson;
    int nGenes = 0;
    int nSamples = 0;
    int nBlocks = 0;
    // Block b, sample s, lane l at [(b * nSamples + s) * kBlockLanes + l]:
    // the centred rows (or the rows as passed, for euclidean) and the ranks.
    AlignedDoubles values;
    AlignedDoubles ranks;
    AlignedDoubles sums;  // sums of squares, kBlockLanes per block
    // The row side of a pair, read in row-major order.
    const double *const *rows = nullptr;
    const double *rankRows = nullptr;  // nGenes x nSamples
    const double *rowSums = nullptr;
    double spearmanFactor = 0.0;

    int padded_genes() const { return nBlocks * kBlockLanes; }
};

PartnerPanels make_panels(const PreparedRows &prepared);

// out[r * ld + l] = run_distance(first + r, b * kBlockLanes + l) for r < nRows
// and every lane l of block b; lanes past the last gene hold no meaning.
using BlockKernel = void (*)(const PartnerPanels &panels, int first, int nRows, int block,
                             double *out, std::size_t ld);

// The kernel for this processor: chosen once at run time, AVX2 where the
// processor has it, the baseline build otherwise (SSE2 on every x86-64, the
// compiler's generic vectors elsewhere).
BlockKernel block_kernel(Method method);
const char *block_kernel_path();

// Each instruction-set variant on its own, for the tests and the benchmarks.
// avx2_block_kernel is null when the build or the processor lacks AVX2.
BlockKernel baseline_block_kernel(Method method);
BlockKernel avx2_block_kernel(Method method);

}  // namespace varnolith
