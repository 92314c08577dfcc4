// The body of the block kernels, compiled once per instruction set: the file
// that includes it defines, inside an anonymous namespace, the vector type V
// (kBlockLanes a multiple of its width), vsqrt(V) and kRowsAtOnce, and then
// includes this file. Deliberately without an include guard.
//
// Each lane's sum is a chain of IEEE additions in sample order from 0.0 and
// every product is rounded before it is added (the build forbids contraction
// into fused multiply-adds), which is exactly the arithmetic of the plain
// loops in distances.hpp; division and square root are correctly rounded in
// both. So the lanes give the reference bits.

constexpr int kWidth = static_cast<int>(sizeof(V) / sizeof(double));
constexpr int kVectors = kBlockLanes / kWidth;
static_assert(kBlockLanes % kWidth == 0);

inline V load(const double *p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void store(double *p, V v) { __builtin_memcpy(p, &v, sizeof v); }

// acc[r][v] = sum over samples of x_r[s] * panel[s][v] (Dot) or of
// (x_r[s] - panel[s][v])^2.
template <bool Dot, int R>
inline __attribute__((always_inline)) void sums(const double *const x[R], const double *panel,
                                                int nSamples, V acc[R][kVectors]) {
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) acc[r][v] = V{};
    for (int s = 0; s < nSamples; ++s) {
        const double *row = panel + static_cast<std::size_t>(s) * kBlockLanes;
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) {
            const V p = load(row + v * kWidth);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                if constexpr (Dot) {
                    acc[r][v] += x[r][s] * p;
                } else {
                    const V d = x[r][s] - p;
                    acc[r][v] += d * d;
                }
            }
        }
    }
}

template <Measure M, int R>
inline __attribute__((always_inline)) void rows_against_block(const PartnerPanels &p, int first,
                                                              int block, double *out,
                                                              std::size_t ld) {
    const int n = p.nSamples;
    const std::size_t panelOffset = static_cast<std::size_t>(block) * n * kBlockLanes;
    V spear[R][kVectors];
    V pears[R][kVectors];
    if constexpr (uses_ranks(M)) {
        const double *x[R];
        for (int r = 0; r < R; ++r) x[r] = p.rankRows + static_cast<std::size_t>(first + r) * n;
        sums<false, R>(x, p.ranks + panelOffset, n, spear);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
            for (int v = 0; v < kVectors; ++v) spear[r][v] = p.spearmanFactor * spear[r][v];
    }
    if constexpr (uses_centred_rows(M)) {
        const double *x[R];
        for (int r = 0; r < R; ++r) x[r] = p.rows[first + r];
        sums<true, R>(x, p.values + panelOffset, n, pears);
        const double *partnerSums = p.sums + static_cast<std::size_t>(block) * kBlockLanes;
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const double ssa = p.rowSums[first + r];
#pragma GCC unroll 8
            for (int v = 0; v < kVectors; ++v)
                pears[r][v] = 1 - pears[r][v] / vsqrt(ssa * load(partnerSums + v * kWidth));
        }
    }
    if constexpr (M == Measure::euclidean) {
        const double *x[R];
        for (int r = 0; r < R; ++r) x[r] = p.rows[first + r];
        sums<false, R>(x, p.values + panelOffset, n, pears);
    }
    const V inf = V{} + __builtin_inf();
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) {
            V d;
            if constexpr (M == Measure::pearson) {
                d = pears[r][v];
            } else if constexpr (M == Measure::spearman) {
                d = spear[r][v];
            } else if constexpr (M == Measure::euclidean) {
                d = vsqrt(pears[r][v]);
            } else if constexpr (M == Measure::spm) {
                d = (spear[r][v] + pears[r][v]) * 0.5;
            } else {
                const V product = pears[r][v] * spear[r][v];
                d = product < 0 ? V{} : vsqrt(product);
            }
            d = d != d ? inf : d;
            store(out + static_cast<std::size_t>(r) * ld + v * kWidth, d);
        }
    }
}

template <Measure M>
void block_kernel_of(const PartnerPanels &p, int first, int nRows, int block, double *out,
                     std::size_t ld) {
    int r = 0;
    for (; r + kRowsAtOnce <= nRows; r += kRowsAtOnce)
        rows_against_block<M, kRowsAtOnce>(p, first + r, block, out + static_cast<std::size_t>(r) * ld, ld);
    for (; r < nRows; ++r)
        rows_against_block<M, 1>(p, first + r, block, out + static_cast<std::size_t>(r) * ld, ld);
}

inline BlockKernel kernel_for(Measure m) {
    return dispatch_measure(m, [](auto tag) -> BlockKernel {
        return &block_kernel_of<decltype(tag)::value>;
    });
}
