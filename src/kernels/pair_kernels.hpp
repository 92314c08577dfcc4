// Pair distances of one gene against a block of partners at once. The
// partners' prepared values are copied into panels, sample-major within a
// block, so that the partners sit side by side in SIMD lanes while each
// pair's own sum still runs over the samples in order from 0.0: the results
// are the bits of run_distance, never an approximation of them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <memory>

#include "engine/cache_aligned.hpp"
#include "engine/parallel_for.hpp"
#include "prepare/distances.hpp"

namespace varnolith {

// Partners per block: four AVX2 vectors or two AVX-512 vectors in flight per
// row, enough, with the rows taken together, to hide the add latency of one
// sample's step.
constexpr int kBlockLanes = 16;

// f(first, end) over the genes in ranges of whole blocks.
template <class F>
void for_gene_ranges(int nGenes, const ParallelFor &each, F &&f) {
    constexpr int kGenesPerTask = 16 * kBlockLanes;
    const std::size_t tasks = static_cast<std::size_t>((nGenes + kGenesPerTask - 1) / kGenesPerTask);
    auto range = [&](std::size_t t) {
        const int first = static_cast<int>(t) * kGenesPerTask;
        f(first, first + kGenesPerTask < nGenes ? first + kGenesPerTask : nGenes);
    };
    if (each) each(tasks, range);
    else for (std::size_t t = 0; t < tasks; ++t) range(t);
}

// Rows into block panels, value(g, s) for gene g and sample s; lanes past the
// last gene stay 0.
template <class T, class Value>
AlignedArray<T> to_panels(int nGenes, int nSamples, int nBlocks, Value value, const ParallelFor &each = {}) {
    AlignedArray<T> out = aligned_zeros<T>(static_cast<std::size_t>(nBlocks) * nSamples * kBlockLanes);
    // Block by block, sample by sample: the panel is written in order, and
    // its sixteen rows are read side by side.
    for_gene_ranges(nGenes, each, [&](int first, int end) {
        for (int g0 = first; g0 < end; g0 += kBlockLanes) {
            const int lanes = end - g0 < kBlockLanes ? end - g0 : kBlockLanes;
            T *block = out.get() + static_cast<std::size_t>(g0 / kBlockLanes) * nSamples * kBlockLanes;
            for (int s = 0; s < nSamples; ++s)
                for (int l = 0; l < lanes; ++l) block[static_cast<std::size_t>(s) * kBlockLanes + l] = value(g0 + l, s);
        }
    });
    return out;
}

// The geometry that the exact panels and the screen's panels share: the
// partners in blocks of kBlockLanes, every block holding all samples.
struct PanelShape {
    Measure measure = Measure::pearson;
    int nGenes = 0;
    int nSamples = 0;
    int nBlocks = 0;
};
PanelShape panel_shape(const PreparedRows &prepared);

struct PartnerPanels : PanelShape {
    // Block b, sample s, lane l at [(b * nSamples + s) * kBlockLanes + l]:
    // the centred rows (or the rows as passed, for euclidean) and the ranks.
    const double *values = nullptr;
    const double *ranks = nullptr;
    const double *sums = nullptr;  // sums of squares, kBlockLanes per block
    // The row side of a pair, read in row-major order.
    const double *const *rows = nullptr;
    const double *rankRows = nullptr;  // nGenes x nSamples
    const double *rowSums = nullptr;
    double spearmanFactor = 0.0;
    // What the panels above point into, when they own it.
    AlignedDoubles ownValues, ownRanks, ownSums;

    int padded_genes() const { return nBlocks * kBlockLanes; }
};

PartnerPanels make_panels(const PreparedRows &prepared, const ParallelFor &each = {});

// The shape and the row side of make_panels without the panels: for a caller
// that holds the prepared rows and fills one block's panel where a kernel
// needs it (fill_block), rather than a second copy of the whole table.
PartnerPanels partner_rows(const PreparedRows &prepared);

// Block `block` of make_panels(prepared), the same values and 0 in the lanes
// past the last gene, filled into scratch of the calling thread's own: a view
// whose block 0 is that block, valid until the thread fills another. `rows`
// is partner_rows(prepared).
const PartnerPanels &fill_block(const PartnerPanels &rows, const PreparedRows &prepared, int block);

// out[r * ld + l] = run_distance(first + r, b * kBlockLanes + l) for r < nRows
// and every lane l of block b; lanes past the last gene hold no meaning.
using BlockKernel = void (*)(const PartnerPanels &panels, int first, int nRows, int block,
                             double *out, std::size_t ld);

// The kernel of the active instruction set (kernels/dispatch.hpp): AVX-512 or
// AVX2 where the processor has it, the baseline build otherwise (SSE2 on every
// x86-64, the compiler's generic vectors elsewhere).
BlockKernel block_kernel(Measure measure);

// Each instruction-set variant on its own, for the tests and the benchmarks.
// avx2_block_kernel and avx512_block_kernel are null when the build lacks the
// set; each runs only where processor_has its set.
BlockKernel baseline_block_kernel(Measure measure);
BlockKernel avx2_block_kernel(Measure measure);
BlockKernel avx512_block_kernel(Measure measure);

}  // namespace varnolith
