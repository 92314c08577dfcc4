// The body of the screen kernels, compiled once per instruction set: the file
// that includes it defines, inside an anonymous namespace, the float vector
// type VF (kBlockLanes a multiple of its width), mask_bits(VF compare) giving
// one bit per lane, kScreenRows, the rows kept in registers at once for a
// measure of one sum, and kScreenRowsOfTwoSums for spm and spgm, whose first
// sums stay in registers while the second run; then it includes this file.
// Deliberately without an include guard.
//
// Each lane adds its own products in sample order from 0.0f, every product
// rounded before it is added (no contraction): the arithmetic that the bound
// of docs/screen-bounds.md assumes, and that screen_value repeats in scalar.

constexpr int kWidthF = static_cast<int>(sizeof(VF) / sizeof(float));
constexpr int kVectorsF = kBlockLanes / kWidthF;
static_assert(kBlockLanes % kWidthF == 0);
typedef int VI __attribute__((vector_size(sizeof(VF))));

inline VF loadf(const float *p) {
    VF v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// acc[r][v] = sum over samples of x_r[s] * panel[s][v] (Dot) or of
// (x_r[s] - panel[s][v])^2: a block of R rows by kBlockLanes partners held in
// registers, each panel vector loaded once for the R rows.
template <bool Dot, int R>
inline __attribute__((always_inline)) void screen_sums(const float *const x[R], const float *panel,
                                                       int nSamples, VF acc[R][kVectorsF]) {
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
        for (int v = 0; v < kVectorsF; ++v) acc[r][v] = VF{};
    for (int s = 0; s < nSamples; ++s) {
        const float *row = panel + static_cast<std::size_t>(s) * kBlockLanes;
        VF p[kVectorsF];
#pragma GCC unroll 8
        for (int v = 0; v < kVectorsF; ++v) p[v] = loadf(row + v * kWidthF);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const float xs = x[r][s];
#pragma GCC unroll 8
            for (int v = 0; v < kVectorsF; ++v) {
                if constexpr (Dot) {
                    acc[r][v] += xs * p[v];
                } else {
                    const VF d = xs - p[v];
                    acc[r][v] += d * d;
                }
            }
        }
    }
}

// The screen values of R rows against one block, as the measure combines its
// sums (see ScreenPanels).
template <Measure M, int R>
inline __attribute__((always_inline)) void screen_block(const ScreenPanels &p, int first, int block,
                                                        VF out[R][kVectorsF]) {
    const int n = p.nSamples;
    const std::size_t panelOffset = static_cast<std::size_t>(block) * n * kBlockLanes;
    const float *x[R];
    if constexpr (M == Measure::pearson || M == Measure::euclidean) {
        for (int r = 0; r < R; ++r) x[r] = p.rowValues.data() + static_cast<std::size_t>(first + r) * n;
        screen_sums<M == Measure::pearson, R>(x, p.values.get() + panelOffset, n, out);
    } else if constexpr (M == Measure::spearman) {
        for (int r = 0; r < R; ++r) x[r] = p.rowRanks.data() + static_cast<std::size_t>(first + r) * n;
        screen_sums<false, R>(x, p.ranks.get() + panelOffset, n, out);
    } else {
        VF ranks[R][kVectorsF];
        for (int r = 0; r < R; ++r) x[r] = p.rowRanks.data() + static_cast<std::size_t>(first + r) * n;
        screen_sums<false, R>(x, p.ranks.get() + panelOffset, n, ranks);
        for (int r = 0; r < R; ++r) x[r] = p.rowValues.data() + static_cast<std::size_t>(first + r) * n;
        screen_sums<true, R>(x, p.values.get() + panelOffset, n, out);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
            for (int v = 0; v < kVectorsF; ++v) {
                const VF a = p.rankFactor * ranks[r][v];
                if constexpr (M == Measure::spm) out[r][v] = a + out[r][v];
                else out[r][v] = (out[r][v] + p.pearsonShift) * a;
            }
    }
}

template <Measure M>
constexpr int screen_rows() {
    return uses_ranks(M) && uses_centred_rows(M) ? kScreenRowsOfTwoSums : kScreenRows;
}

template <Measure M, int R>
inline __attribute__((always_inline)) void screen_need(const ScreenPanels &p, int first, int block,
                                                       const float *rowCut, const float *colCut,
                                                       float upCut, std::uint16_t *need) {
    VF v[R][kVectorsF];
    screen_block<M, R>(p, first, block, v);
    VF col[kVectorsF];
#pragma GCC unroll 8
    for (int w = 0; w < kVectorsF; ++w) col[w] = loadf(colCut + w * kWidthF);
    const VF up = VF{} + upCut;
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        const VF row = VF{} + rowCut[r];
        unsigned bits = 0;
#pragma GCC unroll 8
        for (int w = 0; w < kVectorsF; ++w) {
            const VF cut = col[w] > row ? col[w] : row;
            // NaN clears neither test, so it always asks for the exact value.
            const VI pass = (v[r][w] >= cut) & (v[r][w] <= up);
            bits |= mask_bits(~pass) << (w * kWidthF);
        }
        need[r] = static_cast<std::uint16_t>(bits);
    }
}

template <Measure M>
void screen_kernel_of(const ScreenPanels &p, int first, int nRows, int block, const float *rowCut,
                      const float *colCut, float upCut, std::uint16_t *need) {
    constexpr int R = screen_rows<M>();
    int r = 0;
    for (; r + R <= nRows; r += R) screen_need<M, R>(p, first + r, block, rowCut + r, colCut, upCut, need + r);
    for (; r < nRows; ++r) screen_need<M, 1>(p, first + r, block, rowCut + r, colCut, upCut, need + r);
}

template <Measure M, int R>
inline __attribute__((always_inline)) void screen_store(const ScreenPanels &p, int first, int block,
                                                        float *out, std::size_t ld) {
    VF v[R][kVectorsF];
    screen_block<M, R>(p, first, block, v);
    for (int r = 0; r < R; ++r)
        for (int w = 0; w < kVectorsF; ++w)
            __builtin_memcpy(out + static_cast<std::size_t>(r) * ld + w * kWidthF, &v[r][w], sizeof(VF));
}

template <Measure M>
void screen_values_of(const ScreenPanels &p, int first, int nRows, int block, float *out, std::size_t ld) {
    constexpr int R = screen_rows<M>();
    int r = 0;
    for (; r + R <= nRows; r += R) screen_store<M, R>(p, first + r, block, out + static_cast<std::size_t>(r) * ld, ld);
    for (; r < nRows; ++r) screen_store<M, 1>(p, first + r, block, out + static_cast<std::size_t>(r) * ld, ld);
}

inline ScreenKernel screen_kernel_for(Measure m) {
    return dispatch_measure(m, [](auto tag) -> ScreenKernel { return &screen_kernel_of<decltype(tag)::value>; });
}
inline ScreenValuesKernel screen_values_for(Measure m) {
    return dispatch_measure(m, [](auto tag) -> ScreenValuesKernel {
        return &screen_values_of<decltype(tag)::value>;
    });
}
