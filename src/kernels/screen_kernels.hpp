// The single-precision screen of the pair distances: rows prepared once in
// float32, a block kernel that sums them in float32 with the same lane layout
// as the exact kernels, and a proven bound that turns each float32 sum into a
// decision about the exact double distance. A pair whose screen value clears
// a cut is provably not nearer than the threshold the cut was made from, so
// the exact value is needed only for the pairs that do not clear it. The
// derivation of every bound is in docs/screen-bounds.md; the constants below
// follow it term by term.
#pragma once

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "prepare/distances.hpp"
#include "kernels/pair_kernels.hpp"

namespace varnolith {

using AlignedFloats = AlignedArray<float>;

// What a screen value v of one measure proves about the exact distance d
// (run_distance, an undefined distance being +inf):
//   v >= lower_cut(T)  implies  d >= T,
//   v <= upper_cut(T)  implies  d <= T   (euclidean only).
// A NaN value proves nothing: its pair always needs the exact distance.
struct ScreenBound {
    Measure measure = Measure::pearson;
    double pearsonError = 0.0;   // E_p: |1 + v - d| for pearson, its part of spm and spgm
    double spearmanScale = 0.0;  // (1 + gamma_m) / F, inflated: rank sum per unit of distance
    double spmError = 0.0;       // E_p plus the rounding of the combined value
    double euclidSlack = 0.0;    // 2 e_x N + the subnormal terms, in distance units
    double euclidGrow = 0.0;     // gamma_{m+2} of the float sum of squares
    double euclidDouble = 0.0;   // Gamma_{m+3} of the double distance
    double euclidUnder = 0.0;    // m 2^-149, the float squares' underflow

    inline float lower_cut(double T) const;
    float upper_cut(double T) const;
};

namespace screen_detail {

// u: float32's unit roundoff; U: double's.
constexpr double u = 0x1p-24;
constexpr double U = 0x1p-53;
// Slack for evaluating a cut in double: a few roundings of numbers below 8,
// far below every float32 term and far above the roundings it covers.
constexpr double kCutSlack = 0x1p-45;

// The smallest float not below c, and the largest not above it; c is not
// NaN. The step to the neighbouring float is taken on the bits: a cut is
// made at every change of a list's root.
inline float next_float(float f, bool up) {
    if (f == 0.0f) return up ? 0x1p-149f : -0x1p-149f;
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    b += (f > 0.0f) == up ? 1 : static_cast<std::uint32_t>(-1);
    std::memcpy(&f, &b, sizeof f);
    return f;
}
inline float float_up(double c) {
    const float f = static_cast<float>(c);
    return static_cast<double>(f) >= c ? f : next_float(f, true);
}
inline float float_down(double c) {
    const float f = static_cast<float>(c);
    return static_cast<double>(f) <= c ? f : next_float(f, false);
}

}  // namespace screen_detail

float ScreenBound::lower_cut(double T) const {
    using namespace screen_detail;
    if (std::isnan(T)) return INFINITY;
    const double slack = kCutSlack * (1 + std::fabs(T));
    switch (measure) {
    case Measure::bicor:  // pearson's kernels
    case Measure::pearson: return float_up(T - 1 + pearsonError + slack);
    case Measure::spearman: return float_up(T * spearmanScale);
    case Measure::spm: return float_up(2 * T - 1 + spmError + slack);
    case Measure::spgm:
        // Never below 0: a negative product of the parts counts as 0.
        if (T <= 0) return -INFINITY;
        return float_up(T * T * (1 + 4 * u) * (1 + 0x1p-40) + 0x1p-140);
    case Measure::euclidean: break;
    }
    if (T <= 0) return -INFINITY;
    const double w = T / (1 - euclidDouble) + 0x1p-500 + euclidSlack;
    return float_up((1 + euclidGrow) * w * w * (1 + 0x1p-40) + euclidUnder);
}

struct ScreenPanels : PanelShape {
    // Block b, sample s, lane l at [(b * nSamples + s) * kBlockLanes + l], as
    // the exact panels: unit-normalised centred rows (correlations), rows less
    // a centre per sample (euclidean), ranks.
    // The row side of a pair is read from the same panels: its lane of its
    // own block. The correlations' products are subtracted, so that their
    // sum is -r and every screen value grows with the distance.
    AlignedFloats values;
    AlignedFloats ranks;
    float rankFactor = 0.0f;   // spm, spgm: alpha <= F / (1 + gamma_m)
    float pearsonShift = 0.0f; // spgm: beta <= 1 - E_p
    ScreenBound bound;
};

// Whether the screen may be used at all for this shape: its bound must be
// meaningful (a few float32 roundings per sample, far below one) and the
// ranks must be exact in float32.
bool screen_possible(Measure measure, int nSamples);

// The screen's rows from the exact prepared rows. A row whose values are not
// finite, or whose scale the bound does not cover, is all NaN: every pair
// with it needs the exact distance.
ScreenPanels make_screen(const PreparedRows &prepared, const ParallelFor &each = {});

// For rows first .. first + nRows - 1 against block `block`: bit l of
// need[r] is set unless the screen proves that the pair's exact distance is
// neither below max(rowCut[r], colCut[l]) nor above the distance whose
// upper_cut is upCut (pass +inf for none). Bits of lanes past the last gene
// hold no meaning.
using ScreenKernel = void (*)(const ScreenPanels &screen, int first, int nRows, int block,
                              const float *rowCut, const float *colCut, float upCut,
                              std::uint16_t *need);
// The same for nBlocks blocks side by side from `block`, whose partners'
// cuts are colCut[b * kBlockLanes + l] and whose bits go to
// need[b * ldNeed + r]: where the set has the registers, two blocks share
// each row value loaded, which a single block's call cannot.
using ScreenBlocksKernel = void (*)(const ScreenPanels &screen, int first, int nRows, int block, int nBlocks,
                                    const float *rowCut, const float *colCut, float upCut, std::uint16_t *need,
                                    std::size_t ldNeed);
// The screen values themselves, out[r * ld + b * kBlockLanes + l] for nBlocks
// blocks from `block`, in the tiles the blocks kernel uses: for the tests
// and benchmarks.
using ScreenValuesKernel = void (*)(const ScreenPanels &screen, int first, int nRows, int block, int nBlocks,
                                    float *out, std::size_t ld);

ScreenKernel screen_kernel(Measure measure);
ScreenBlocksKernel screen_blocks_kernel(Measure measure);
ScreenValuesKernel screen_values_kernel(Measure measure);
ScreenKernel baseline_screen_kernel(Measure measure);
ScreenBlocksKernel baseline_screen_blocks_kernel(Measure measure);
ScreenValuesKernel baseline_screen_values_kernel(Measure measure);
// Null when the build lacks the set; they run only where the processor has it.
ScreenKernel avx2_screen_kernel(Measure measure);
ScreenBlocksKernel avx2_screen_blocks_kernel(Measure measure);
ScreenValuesKernel avx2_screen_values_kernel(Measure measure);
ScreenKernel avx512_screen_kernel(Measure measure);
ScreenBlocksKernel avx512_screen_blocks_kernel(Measure measure);
ScreenValuesKernel avx512_screen_values_kernel(Measure measure);

// The screen value of one pair in plain scalar float32 arithmetic, in the
// order the kernels use: the reference of the kernel tests.
float screen_value(const ScreenPanels &screen, int a, int b);

}  // namespace varnolith
