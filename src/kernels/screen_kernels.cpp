// The screen's rows, its bounds, the baseline screen kernels and the run-time
// choice of the instruction set. Every constant of the bounds is derived in
// docs/screen-bounds.md, whose names (u, U, gamma, Gamma, e_in, E_f, e_d, E_p)
// the code keeps.
#include "kernels/screen_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernels/dispatch.hpp"

namespace varnolith {

using screen_detail::u;
using screen_detail::U;
using screen_detail::kCutSlack;

namespace {

typedef float VF __attribute__((vector_size(16)));
// Four rows of four vectors: sixteen accumulators would spill the sixteen
// SSE registers, two rows of four take half of them. A block is four
// vectors already: blocks side by side would spill.
constexpr int kScreenRowsOfOneBlock = 2;
constexpr int kScreenRows = 2;
constexpr int kScreenBlocks = 1;
constexpr int kScreenRowsOfTwoSums = 1;

inline unsigned mask_bits(__attribute__((vector_size(16))) int m) {
#if defined(__SSE2__)
    return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
#else
    unsigned bits = 0;
    for (int l = 0; l < 4; ++l) bits |= (m[l] < 0 ? 1u : 0u) << l;
    return bits;
#endif
}

inline unsigned cleared_bits(VF x, VF cut, VF up) { return mask_bits((x >= cut) & (x <= up)); }
inline unsigned cleared_above(VF x, VF cut) { return mask_bits(x >= cut); }

#include "kernels/screen_kernels_body.hpp"

// u: float32's unit roundoff; U: double's.

double gamma_f(double k) { return k * u / (1 - k * u); }
double gamma_d(double k) { return k * U / (1 - k * U); }

// The rows' scale that the bound covers: squares and sums of it neither
// overflow nor underflow far enough to matter in either precision.
constexpr double kSmallestSumOfSquares = 0x1p-400;
constexpr double kLargestSumOfSquares = 0x1p+400;
constexpr double kLargestCentred = 0x1p+50;

// The unit rows x / sqrt(SS) in float32, in panels; all NaN where the row is
// not finite or its sum of squares lies outside the covered scale (a
// constant row among them: SS = 0).
AlignedFloats unit_panels(const PreparedRows &p, int nBlocks, const ParallelFor &each) {
    const int n = p.nSamples;
    std::vector<double> norm(static_cast<std::size_t>(p.nGenes));
    for_gene_ranges(p.nGenes, each, [&](int first, int end) {
        for (int g = first; g < end; ++g) {
            const double *x = p.rows[static_cast<std::size_t>(g)];
            const double ss = p.sumsOfSquares[static_cast<std::size_t>(g)];
            bool ok = ss >= kSmallestSumOfSquares && ss <= kLargestSumOfSquares;
            for (int s = 0; s < n && ok; ++s) ok = std::isfinite(x[s]);
            norm[static_cast<std::size_t>(g)] = ok ? std::sqrt(ss) : NAN;
        }
    });
    return to_panels<float>(p.nGenes, n, nBlocks, [&](int g, int s) {
        const double d = norm[static_cast<std::size_t>(g)];
        return std::isnan(d) ? NAN : static_cast<float>(p.rows[static_cast<std::size_t>(g)][s] / d);
    }, each);
}

// The rows less the mean of each sample over the finite rows (any centre
// would do: the distance does not change; a small one keeps the float32
// roundings small), in panels, and the largest norm of a centred row,
// rounded up.
AlignedFloats centred_panels(const PreparedRows &p, int nBlocks, double &largestNorm, const ParallelFor &each) {
    const int n = p.nSamples;
    std::vector<double> centre(static_cast<std::size_t>(n), 0.0);
    std::vector<int> count(static_cast<std::size_t>(n), 0);
    for (int g = 0; g < p.nGenes; ++g)
        for (int s = 0; s < n; ++s) {
            const double v = p.rows[static_cast<std::size_t>(g)][s];
            if (std::isfinite(v)) {
                centre[static_cast<std::size_t>(s)] += v;
                ++count[static_cast<std::size_t>(s)];
            }
        }
    for (int s = 0; s < n; ++s)
        if (count[static_cast<std::size_t>(s)] > 0) centre[static_cast<std::size_t>(s)] /= count[static_cast<std::size_t>(s)];
    std::vector<unsigned char> ok(static_cast<std::size_t>(p.nGenes));
    largestNorm = 0.0;
    for (int g = 0; g < p.nGenes; ++g) {
        const double *x = p.rows[static_cast<std::size_t>(g)];
        bool fine = true;
        double ss = 0.0;
        for (int s = 0; s < n && fine; ++s) {
            const double c = x[s] - centre[static_cast<std::size_t>(s)];
            fine = std::isfinite(c) && std::fabs(c) <= kLargestCentred;
            ss += c * c;
        }
        ok[static_cast<std::size_t>(g)] = fine;
        // sqrt(ss) is within (m + 2) U of the norm; 2^-30 covers it.
        if (fine) largestNorm = std::max(largestNorm, std::sqrt(ss) * (1 + 0x1p-30));
    }
    return to_panels<float>(p.nGenes, n, nBlocks, [&](int g, int s) {
        return ok[static_cast<std::size_t>(g)]
                   ? static_cast<float>(p.rows[static_cast<std::size_t>(g)][s] - centre[static_cast<std::size_t>(s)])
                   : NAN;
    }, each);
}

double pearson_error(int m) {
    const double ein = u + gamma_d(m + 2) * (1 + u);
    const double ef = gamma_f(m) * ((1 + ein) * (1 + ein) + 0x1p-130) + 2 * ein + ein * ein + 0x1p-130 +
                      m * 0x1p-150;
    const double ed = 2 * gamma_d(2.0 * m + 3) + 3 * U + 0x1p-600;
    return ef + ed + kCutSlack;
}

}  // namespace

float ScreenBound::upper_cut(double T) const {
    if (measure != Measure::euclidean || std::isnan(T)) return std::numeric_limits<float>::infinity();
    const double w = (T - 0x1p-500) / (1 + euclidDouble) * (1 - kCutSlack) - euclidSlack;
    if (!(w > 0)) return -std::numeric_limits<float>::infinity();
    return screen_detail::float_down((1 - euclidGrow) * w * w * (1 - 0x1p-40) - euclidUnder);
}

bool screen_possible(Measure measure, int nSamples) {
    if (nSamples < 2) return false;
    // gamma_m must stay a small fraction of one; ranks up to m in halves
    // need 17 bits below 46341.
    if (static_cast<double>(nSamples) * u > 1e-3) return false;
    return !uses_ranks(measure) || nSamples <= 46340;
}

ScreenPanels make_screen(const PreparedRows &prepared, const ParallelFor &each) {
    ScreenPanels s;
    static_cast<PanelShape &>(s) = panel_shape(prepared);
    const int m = s.nSamples;
    ScreenBound &b = s.bound;
    b.measure = s.measure;
    if (uses_centred_rows(s.measure)) {
        s.values = unit_panels(prepared, s.nBlocks, each);
        b.pearsonError = pearson_error(m);
    }
    if (s.measure == Measure::euclidean) {
        double largestNorm = 0.0;
        s.values = centred_panels(prepared, s.nBlocks, largestNorm, each);
        const double ex = u + 2 * U;
        b.euclidSlack = 2 * ex * largestNorm + 0x1p-130;
        b.euclidGrow = gamma_f(m + 2);
        b.euclidDouble = gamma_d(m + 3);
        b.euclidUnder = m * 0x1p-149;
    }
    if (uses_ranks(s.measure)) {
        // Multiples of 1/2 up to m: exact in float32.
        s.ranks = to_panels<float>(s.nGenes, m, s.nBlocks, [&](int g, int t) {
            return static_cast<float>(prepared.rank_row(g)[t]);
        }, each);
        const double F = prepared.spearmanFactor;
        b.spearmanScale = (1 + gamma_f(m)) / (F * (1 - U)) * (1 + 0x1p-40);
        s.rankFactor = screen_detail::float_down(F / ((1 + gamma_f(m)) * (1 + 0x1p-40)));
    }
    if (uses_ranks(s.measure) && uses_centred_rows(s.measure)) {
        b.spmError = b.pearsonError + 6 * u;
        s.pearsonShift = screen_detail::float_down(1 - b.pearsonError);
    }
    return s;
}

float screen_value(const ScreenPanels &p, int a, int b) {
    const int n = p.nSamples;
    auto panel = [&](const AlignedFloats &panels, int g, int s) {
        return panels[(static_cast<std::size_t>(g / kBlockLanes) * n + s) * kBlockLanes + g % kBlockLanes];
    };
    auto sum = [&](const AlignedFloats &panels, bool dot) {
        float acc = 0.0f;
        for (int s = 0; s < n; ++s) {
            const float x = panel(panels, a, s);
            const float y = panel(panels, b, s);
            if (dot) {
                acc -= x * y;
            } else {
                const float d = x - y;
                acc += d * d;
            }
        }
        return acc;
    };
    switch (p.measure) {
    case Measure::bicor:
    case Measure::pearson: return sum(p.values, true);
    case Measure::euclidean: return sum(p.values, false);
    case Measure::spearman: return sum(p.ranks, false);
    case Measure::spm: return p.rankFactor * sum(p.ranks, false) + sum(p.values, true);
    case Measure::spgm: break;
    }
    const float a_ = p.rankFactor * sum(p.ranks, false);
    return (sum(p.values, true) + p.pearsonShift) * a_;
}

ScreenKernel baseline_screen_kernel(Measure measure) { return screen_kernel_for(measure); }
ScreenBlocksKernel baseline_screen_blocks_kernel(Measure measure) { return screen_blocks_for(measure); }
ScreenValuesKernel baseline_screen_values_kernel(Measure measure) { return screen_values_for(measure); }

ScreenKernel screen_kernel(Measure measure) {
    return choose_variant(baseline_screen_kernel(measure), avx2_screen_kernel(measure),
                          avx512_screen_kernel(measure));
}
ScreenBlocksKernel screen_blocks_kernel(Measure measure) {
    return choose_variant(baseline_screen_blocks_kernel(measure), avx2_screen_blocks_kernel(measure),
                          avx512_screen_blocks_kernel(measure));
}
ScreenValuesKernel screen_values_kernel(Measure measure) {
    return choose_variant(baseline_screen_values_kernel(measure), avx2_screen_values_kernel(measure),
                          avx512_screen_values_kernel(measure));
}

}  // namespace varnolith
