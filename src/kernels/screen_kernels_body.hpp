// The body of the screen kernels, compiled once per instruction set: the file
// that includes it defines, inside an anonymous namespace, the float vector
// type VF (kBlockLanes a multiple of its width), cleared_bits(x, cut, up)
// giving one bit per lane where x >= cut and x <= up (neither for NaN),
// cleared_above(x, cut) where x >= cut, and the register tile of each kind
// of measure: for the measures of one sum, kScreenRows rows against
// kScreenBlocks blocks when blocks side by side are asked for
// (kScreenRowsOfOneBlock rows when one block is), and kScreenRowsOfTwoSums
// rows against one block for spm and spgm, whose first sums stay in
// registers while the second run; then it includes this file. Deliberately
// without an include guard.
//
// Each lane adds its own products in sample order from 0.0f, every product
// rounded before it is added (no contraction): the arithmetic that the bound
// of docs/screen-bounds.md assumes, and that screen_value repeats in scalar.
// The tiles and the chunks of samples below change which pairs are summed
// together and when, never the order of one pair's additions, so every tile
// gives the same bits.

constexpr int kWidthF = static_cast<int>(sizeof(VF) / sizeof(float));
constexpr int kVectorsF = kBlockLanes / kWidthF;
static_assert(kBlockLanes % kWidthF == 0);

// Samples per pass over the panels when a row's sums are longer: 256 samples
// of a block (16 KB) stay in the first-level cache while every row of the
// call passes over them, where a whole panel of 500 or more samples would
// stream from the second level once per tile of rows. The partial sums wait
// in memory between the chunks and run on in the same order.
constexpr int kSampleChunk = 256;
// Rows whose partial sums wait at once; a call of more rows runs in pieces.
constexpr int kChunkedRows = 64;

// x in every lane; x - 0 is x for every float, so this folds to a
// broadcast where x + 0 would not (-0 + 0 is +0).
inline VF splat(float x) { return x - VF{}; }

inline VF loadf(const float *p) {
    VF v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <Measure M>
constexpr int sums_of() {
    return uses_ranks(M) && uses_centred_rows(M) ? 2 : 1;
}

// The rows, the panels and the kind of the measure's sum k (for spm and spgm
// the ranks' sum first, then the values').
template <Measure M>
constexpr bool sum_is_dot(int k) {
    return M == Measure::pearson || (sums_of<M>() == 2 && k == 1);
}
template <Measure M>
constexpr bool sum_of_ranks(int k) {
    return M == Measure::spearman || (sums_of<M>() == 2 && k == 0);
}

// acc[r][v] -= sum over samples s0 .. s1 - 1 of x_r[s] * panel (Dot), or +=
// that of (x_r[s] - panel)^2, the panel vector v being vector v % kVectorsF
// of block v / kVectorsF: R rows by B blocks held in registers, each panel
// vector loaded once for the R rows and each row value once for the B
// blocks. Row r's sample s is x[r][s * kBlockLanes], its lane of its panel.
template <bool Dot, int R, int B>
inline __attribute__((always_inline)) void screen_sums(const float *const x[R], const float *panel,
                                                       std::size_t blockStride, int s0, int s1,
                                                       const float *ahead, VF acc[R][B * kVectorsF]) {
    constexpr int V = B * kVectorsF;
    for (int s = s0; s < s1; ++s) {
        const float *row = panel + static_cast<std::size_t>(s) * kBlockLanes;
        if (ahead) {
#pragma GCC unroll 4
            for (int b = 0; b < B; ++b)
                __builtin_prefetch(ahead + b * blockStride + static_cast<std::size_t>(s) * kBlockLanes, 0, 2);
        }
        VF p[V];
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) p[v] = loadf(row + (v / kVectorsF) * blockStride + (v % kVectorsF) * kWidthF);
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r) {
            const float xs = x[r][static_cast<std::size_t>(s) * kBlockLanes];
#pragma GCC unroll 16
            for (int v = 0; v < V; ++v) {
                if constexpr (Dot) {
                    acc[r][v] -= xs * p[v];
                } else {
                    const VF d = xs - p[v];
                    acc[r][v] += d * d;
                }
            }
        }
    }
}

// Sum k of R rows from `first` against blocks block .. block + B - 1, over
// samples s0 .. s1 - 1; with `ahead`, the panels of the next B blocks are
// asked for into the second-level cache meanwhile.
template <Measure M, int K, int R, int B>
inline __attribute__((always_inline)) void screen_sum(const ScreenPanels &p, int first, int block, int s0, int s1,
                                                      bool ahead, VF acc[R][B * kVectorsF]) {
    const int n = p.nSamples;
    const std::size_t blockStride = static_cast<std::size_t>(n) * kBlockLanes;
    const float *panels = (sum_of_ranks<M>(K) ? p.ranks : p.values).get();
    const float *panel = panels + static_cast<std::size_t>(block) * blockStride;
    const float *x[R];
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
        x[r] = panels + static_cast<std::size_t>((first + r) / kBlockLanes) * blockStride + (first + r) % kBlockLanes;
    screen_sums<sum_is_dot<M>(K), R, B>(x, panel, blockStride, s0, s1, ahead ? panel + B * blockStride : nullptr, acc);
}

// The screen values from the finished sums, as the measure combines them
// (see ScreenPanels).
template <Measure M, int R, int V>
inline __attribute__((always_inline)) void screen_combine(const ScreenPanels &p, VF (&acc)[sums_of<M>()][R][V],
                                                          VF out[R][V]) {
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) {
            if constexpr (sums_of<M>() == 1) {
                out[r][v] = acc[0][r][v];
            } else {
                const VF a = p.rankFactor * acc[0][r][v];
                if constexpr (M == Measure::spm) out[r][v] = a + acc[1][r][v];
                else out[r][v] = (acc[1][r][v] + p.pearsonShift) * a;
            }
        }
}

// Bit l of need[b * ldNeed + r] from the values of R rows against B blocks;
// without Up, upCut is +inf, which every value but NaN is below, and NaN
// fails the lower test already.
template <int R, int B, bool Up>
inline __attribute__((always_inline)) void screen_decide(const VF v[R][B * kVectorsF], const float *rowCut,
                                                         const float *colCut, float upCut, std::uint16_t *need,
                                                         std::size_t ldNeed) {
    const VF up = splat(upCut);
#pragma GCC unroll 16
    for (int b = 0; b < B; ++b) {
        VF col[kVectorsF];
#pragma GCC unroll 16
        for (int w = 0; w < kVectorsF; ++w) col[w] = loadf(colCut + b * kBlockLanes + w * kWidthF);
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r) {
            const VF row = splat(rowCut[r]);
            unsigned cleared = 0;
#pragma GCC unroll 16
            for (int w = 0; w < kVectorsF; ++w) {
                const VF cut = col[w] > row ? col[w] : row;
                // NaN clears neither test, so it always asks for the exact value.
                const VF x = v[r][b * kVectorsF + w];
                cleared |= (Up ? cleared_bits(x, cut, up) : cleared_above(x, cut)) << (w * kWidthF);
            }
            need[static_cast<std::size_t>(b) * ldNeed + static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(~cleared);
        }
    }
}

// What a kernel does with the finished values of a tile.
struct Decide {
    const float *rowCut;
    const float *colCut;
    float upCut;
    std::uint16_t *need;
    std::size_t ldNeed;
    void advance(int rows) {
        rowCut += rows;
        need += rows;
    }
    template <int R, int B>
    void operator()(int r, const VF v[R][B * kVectorsF]) const {
        // Only euclidean's screen has an upper cut: the others' test is one
        // compare a lane.
        if (upCut == INFINITY) screen_decide<R, B, false>(v, rowCut + r, colCut, upCut, need + r, ldNeed);
        else screen_decide<R, B, true>(v, rowCut + r, colCut, upCut, need + r, ldNeed);
    }
};
struct Store {
    float *out;
    std::size_t ld;
    void advance(int rows) { out += static_cast<std::size_t>(rows) * ld; }
    template <int R, int B>
    void operator()(int r, const VF v[R][B * kVectorsF]) const {
        for (int rr = 0; rr < R; ++rr)
            for (int w = 0; w < B * kVectorsF; ++w)
                __builtin_memcpy(out + static_cast<std::size_t>(r + rr) * ld + w * kWidthF, &v[rr][w], sizeof(VF));
    }
};

// Samples s0 .. s1 - 1 of the sums of the R rows first + r .. against B
// blocks: from 0 when s0 is 0, else from the partial sums in `carry`; the
// values go to `finish` after the last sample, the partial sums back to
// `carry` before it.
template <Measure M, int R, int B, class Finish>
inline __attribute__((always_inline)) void screen_tile(const ScreenPanels &p, int first, int r, int block, int s0,
                                                       int s1, bool ahead, VF (*carry)[kChunkedRows][B * kVectorsF],
                                                       const Finish &finish) {
    constexpr int S = sums_of<M>(), V = B * kVectorsF;
    VF acc[S][R][V];
#pragma GCC unroll 16
    for (int k = 0; k < S; ++k)
#pragma GCC unroll 16
        for (int rr = 0; rr < R; ++rr)
#pragma GCC unroll 16
            for (int v = 0; v < V; ++v) acc[k][rr][v] = s0 == 0 ? VF{} : carry[k][r + rr][v];
    screen_sum<M, 0, R, B>(p, first + r, block, s0, s1, ahead, acc[0]);
    if constexpr (S == 2) screen_sum<M, 1, R, B>(p, first + r, block, s0, s1, ahead, acc[1]);
    if (s1 == p.nSamples) {
        VF out[R][V];
        screen_combine<M, R, V>(p, acc, out);
        finish.template operator()<R, B>(r, out);
    } else {
        for (int k = 0; k < S; ++k)
            for (int rr = 0; rr < R; ++rr)
                for (int v = 0; v < V; ++v) carry[k][r + rr][v] = acc[k][rr][v];
    }
}

// Rows r .. nRows - 1 in tiles of R rows, then the rest in tiles of 8, 4, 2
// and 1 below R: a remainder taken one row at a time would run at a
// fraction of the speed (64 rows are five tiles of twelve and four more).
// With `ahead`, the first tile asks for the next blocks' panels.
template <Measure M, int R, int B, class Finish>
inline __attribute__((always_inline)) void screen_row_tiles(const ScreenPanels &p, int first, int r, int nRows,
                                                            int block, int s0, int s1, bool ahead,
                                                            VF (*carry)[kChunkedRows][B * kVectorsF],
                                                            const Finish &finish) {
    for (; r + R <= nRows; r += R) {
        screen_tile<M, R, B>(p, first, r, block, s0, s1, ahead, carry, finish);
        ahead = false;
    }
    if constexpr (R > 1) {
        constexpr int next = R > 8 ? 8 : R / 2;
        if (r < nRows) screen_row_tiles<M, next, B>(p, first, r, nRows, block, s0, s1, ahead, carry, finish);
    }
}

// nRows rows from `first` against B blocks from `block`, the samples in
// chunks when they are many. With `ahead`, the panels of the next B blocks
// are asked for while these are summed: the tiles of the pass take their
// blocks one after another, and the panels come from beyond the
// second-level cache once per strip.
template <Measure M, int R, int B, class Finish>
void screen_rows_against(const ScreenPanels &p, int first, int nRows, int block, const Finish &finish,
                         bool ahead = false) {
    const int n = p.nSamples;
    if (n <= kSampleChunk) {
        screen_row_tiles<M, R, B>(p, first, 0, nRows, block, 0, n, ahead, nullptr, finish);
        return;
    }
    for (int piece = 0; piece < nRows; piece += kChunkedRows) {
        const int rows = nRows - piece < kChunkedRows ? nRows - piece : kChunkedRows;
        VF carry[sums_of<M>()][kChunkedRows][B * kVectorsF];
        auto shifted = finish;
        shifted.advance(piece);
        for (int s0 = 0; s0 < n; s0 += kSampleChunk) {
            const int s1 = n - s0 < kSampleChunk ? n : s0 + kSampleChunk;
            screen_row_tiles<M, R, B>(p, first + piece, 0, rows, block, s0, s1, ahead, carry, shifted);
        }
    }
}

template <Measure M>
constexpr int rows_of_one_block() {
    return sums_of<M>() == 2 ? kScreenRowsOfTwoSums : kScreenRowsOfOneBlock;
}
template <Measure M>
constexpr int blocks_at_once() {
    return sums_of<M>() == 2 ? 1 : kScreenBlocks;
}

template <Measure M>
void screen_blocks_of(const ScreenPanels &p, int first, int nRows, int block, int nBlocks, const float *rowCut,
                      const float *colCut, float upCut, std::uint16_t *need, std::size_t ldNeed) {
    constexpr int B = blocks_at_once<M>();
    int b = 0;
    if constexpr (B > 1) {
        for (; b + B <= nBlocks; b += B)
            screen_rows_against<M, kScreenRows, B>(
                p, first, nRows, block + b,
                Decide{rowCut, colCut + b * kBlockLanes, upCut, need + b * ldNeed, ldNeed}, b + 2 * B <= nBlocks);
    }
    for (; b < nBlocks; ++b)
        screen_rows_against<M, rows_of_one_block<M>(), 1>(
            p, first, nRows, block + b, Decide{rowCut, colCut + b * kBlockLanes, upCut, need + b * ldNeed, ldNeed},
            b + 1 < nBlocks);
}

template <Measure M>
void screen_kernel_of(const ScreenPanels &p, int first, int nRows, int block, const float *rowCut,
                      const float *colCut, float upCut, std::uint16_t *need) {
    screen_rows_against<M, rows_of_one_block<M>(), 1>(p, first, nRows, block,
                                                      Decide{rowCut, colCut, upCut, need, 0});
}

template <Measure M>
void screen_values_of(const ScreenPanels &p, int first, int nRows, int block, int nBlocks, float *out,
                      std::size_t ld) {
    constexpr int B = blocks_at_once<M>();
    int b = 0;
    if constexpr (B > 1) {
        for (; b + B <= nBlocks; b += B)
            screen_rows_against<M, kScreenRows, B>(p, first, nRows, block + b, Store{out + b * kBlockLanes, ld});
    }
    for (; b < nBlocks; ++b)
        screen_rows_against<M, rows_of_one_block<M>(), 1>(p, first, nRows, block + b,
                                                          Store{out + b * kBlockLanes, ld});
}

inline ScreenKernel screen_kernel_for(Measure m) {
    return dispatch_measure(m, [](auto tag) -> ScreenKernel { return &screen_kernel_of<decltype(tag)::value>; });
}
inline ScreenBlocksKernel screen_blocks_for(Measure m) {
    return dispatch_measure(m, [](auto tag) -> ScreenBlocksKernel { return &screen_blocks_of<decltype(tag)::value>; });
}
inline ScreenValuesKernel screen_values_for(Measure m) {
    return dispatch_measure(m, [](auto tag) -> ScreenValuesKernel {
        return &screen_values_of<decltype(tag)::value>;
    });
}
