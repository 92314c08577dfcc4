// The Beta draws of 32 streams at once, compiled for AVX-512 between
// avx512_begin.hpp and avx512_end.hpp. A lane holds one stream and draws,
// as the scalar code does, X ~ Gamma(a) and then Y ~ Gamma(b), one Gamma per
// step: the two words of the quick path (the ziggurat's layer and position,
// then the uniform of the squeeze) are worked out for every lane at once,
// and a lane whose normal falls outside its layer's rectangle, whose w is
// not positive or whose squeeze rejects draws that Gamma again in scalar
// code from the stream's state before the step, reading the words the
// scalar draw reads. Every operation is the scalar code's, in its order, so
// the draws are its bits.
#include "kernels/beta_draws.hpp"

#include "random/keyed_stream.hpp"

#include "kernels/avx512_begin.hpp"

#if defined(VARNOLITH_AVX512)

namespace varnolith {

namespace {

constexpr int kGroups = 4;  // vectors of eight lanes: independent chains to hide the gathers and multiplies

inline __m512i mix64(__m512i z) {
    z = _mm512_mullo_epi64(_mm512_xor_si512(z, _mm512_srli_epi64(z, 30)),
                           _mm512_set1_epi64(static_cast<long long>(0xBF58476D1CE4E5B9ULL)));
    z = _mm512_mullo_epi64(_mm512_xor_si512(z, _mm512_srli_epi64(z, 27)),
                           _mm512_set1_epi64(static_cast<long long>(0x94D049BB133111EBULL)));
    return _mm512_xor_si512(z, _mm512_srli_epi64(z, 31));
}

// Eight lanes: each one's stream, where its next draw goes and how many are
// left in its block, and the X of a lane that is drawing its Y.
struct Lanes {
    __m512i state;
    __m512i out;  // addresses
    __m512i left;
    __m512d held;
    __mmask8 active;
    __mmask8 second;  // drawing Y
};

// Hands out the blocks in turn, passing over empty ones.
class BlockQueue {
public:
    explicit BlockQueue(std::span<const BetaBlock> blocks) : blocks_(blocks) {}
    const BetaBlock *take() {
        while (next_ < blocks_.size())
            if (const BetaBlock &b = blocks_[next_++]; b.count > 0) return &b;
        return nullptr;
    }

private:
    std::span<const BetaBlock> blocks_;
    std::size_t next_ = 0;
};

// Gives every lane in `fresh` its next block, starting with an X, or makes
// it idle when none is left.
void refill(Lanes &lanes, __mmask8 fresh, BlockQueue &queue) {
    alignas(64) std::uint64_t state[8], out[8], left[8];
    _mm512_store_si512(state, lanes.state);
    _mm512_store_si512(out, lanes.out);
    _mm512_store_si512(left, lanes.left);
    for (unsigned m = fresh; m != 0; m &= m - 1) {
        const int l = __builtin_ctz(m);
        const auto bit = static_cast<__mmask8>(1u << l);
        lanes.second = static_cast<__mmask8>(lanes.second & ~bit);
        if (const BetaBlock *b = queue.take()) {
            state[l] = b->start;
            out[l] = reinterpret_cast<std::uintptr_t>(b->out);
            left[l] = b->count;
            lanes.active = static_cast<__mmask8>(lanes.active | bit);
        } else {
            lanes.active = static_cast<__mmask8>(lanes.active & ~bit);
        }
    }
    lanes.state = _mm512_load_si512(state);
    lanes.out = _mm512_load_si512(out);
    lanes.left = _mm512_load_si512(left);
}

struct Constants {
    __m512d ca, cb, da, db, sa, sb;  // c, d and the squeeze of X's law and of Y's
    const double *width;
    const double *edge;
};

// One Gamma for every active lane, then the Beta of each lane that drew its
// Y written out.
inline void step(Lanes &lanes, const Constants &k, const GammaConstants &a, const GammaConstants &b,
                 BlockQueue &queue) {
    const __m512i golden = _mm512_set1_epi64(static_cast<long long>(keyed_detail::kGolden));
    const __m512i oneWord = _mm512_set1_epi64(1);
    const __m512d one = _mm512_set1_pd(1.0);
    const __mmask8 active = lanes.active;
    const __m512d c = _mm512_mask_blend_pd(lanes.second, k.ca, k.cb);
    const __m512d d = _mm512_mask_blend_pd(lanes.second, k.da, k.db);
    const __m512d squeeze = _mm512_mask_blend_pd(lanes.second, k.sa, k.sb);
    const __m512i s1 = _mm512_add_epi64(lanes.state, golden);
    const __m512i s2 = _mm512_add_epi64(s1, golden);
    const __m512i w1 = mix64(s1), w2 = mix64(s2);

    // The ziggurat's quick path: x = bits * width[i], kept below edge[i + 1],
    // signed by bit 8.
    const __m512i layer = _mm512_and_si512(w1, _mm512_set1_epi64(0xFF));
    const __m512d width = _mm512_i64gather_pd(layer, k.width, 8);
    const __m512d edge = _mm512_i64gather_pd(layer, k.edge + 1, 8);
    __m512d x = _mm512_mul_pd(_mm512_cvtepi64_pd(_mm512_srli_epi64(w1, 11)), width);
    const __mmask8 inLayer = _mm512_cmp_pd_mask(x, edge, _CMP_LT_OQ);
    const __m512i sign = _mm512_slli_epi64(_mm512_and_si512(w1, _mm512_set1_epi64(0x100)), 55);
    x = _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(x), sign));

    // Marsaglia and Tsang's step with the squeeze.
    const __m512d w = _mm512_add_pd(one, _mm512_mul_pd(c, x));
    const __mmask8 positive = _mm512_cmp_pd_mask(w, _mm512_setzero_pd(), _CMP_GT_OQ);
    const __m512d v = _mm512_mul_pd(_mm512_mul_pd(w, w), w);
    const __m512d u = _mm512_mul_pd(_mm512_cvtepi64_pd(_mm512_add_epi64(_mm512_srli_epi64(w2, 11), oneWord)),
                                    _mm512_set1_pd(1.0 / 9007199254740992.0));
    const __m512d x2 = _mm512_mul_pd(x, x);
    const __m512d m = _mm512_min_pd(w, one);  // where w > 0, the smaller as their bits' order gives it
    const __m512d mm = _mm512_mul_pd(m, m);
    const __m512d m4 = _mm512_mul_pd(mm, mm);
    const __mmask8 squeezed = _mm512_cmp_pd_mask(
        _mm512_mul_pd(u, m4), _mm512_sub_pd(m4, _mm512_mul_pd(squeeze, _mm512_mul_pd(x2, x2))), _CMP_LT_OQ);
    __m512d g = _mm512_mul_pd(d, v);
    const auto quick = static_cast<__mmask8>(active & inLayer & positive & squeezed);
    lanes.state = _mm512_mask_mov_epi64(lanes.state, quick, s2);

    // The rest draw again from where they stood, in scalar code.
    if (const auto slow = static_cast<__mmask8>(active & ~quick); slow != 0) [[unlikely]] {
        alignas(64) std::uint64_t state[8];
        alignas(64) double value[8];
        _mm512_store_si512(state, lanes.state);
        _mm512_store_pd(value, g);
        for (unsigned s = slow; s != 0; s &= s - 1) {
            const int l = __builtin_ctz(s);
            value[l] = beta_detail::gamma_from_state(state[l], (lanes.second >> l) & 1 ? b : a);
        }
        lanes.state = _mm512_load_si512(state);
        g = _mm512_load_pd(value);
    }

    // Lanes that drew Y write X / (X + Y); those that drew X hold it.
    const auto done = static_cast<__mmask8>(active & lanes.second);
    const __m512d beta = _mm512_div_pd(lanes.held, _mm512_add_pd(lanes.held, g));
    _mm512_mask_i64scatter_pd(nullptr, done, lanes.out, beta, 1);
    lanes.held = _mm512_mask_mov_pd(lanes.held, static_cast<__mmask8>(active & ~lanes.second), g);
    lanes.second = static_cast<__mmask8>(active & ~lanes.second);
    lanes.out = _mm512_mask_add_epi64(lanes.out, done, lanes.out, _mm512_set1_epi64(8));
    lanes.left = _mm512_mask_sub_epi64(lanes.left, done, lanes.left, oneWord);
    const __mmask8 empty = _mm512_mask_cmpeq_epi64_mask(done, lanes.left, _mm512_setzero_si512());
    if (empty != 0) [[unlikely]]
        refill(lanes, empty, queue);
}

void draw_blocks(const BetaDraw &beta, std::span<const BetaBlock> blocks) {
    const GammaConstants &a = beta.first(), &b = beta.second();
    if (a.shape < GammaConstants::kSmallShape || b.shape < GammaConstants::kSmallShape) {
        // Drawn as -log U: no quick path to share.
        baseline_beta_blocks(beta, blocks);
        return;
    }
    const beta_detail::ZigguratTables tables = beta_detail::ziggurat_tables();
    const Constants k{_mm512_set1_pd(a.c),       _mm512_set1_pd(b.c),       _mm512_set1_pd(a.d),
                      _mm512_set1_pd(b.d),       _mm512_set1_pd(a.squeeze), _mm512_set1_pd(b.squeeze),
                      tables.width,              tables.edge};
    BlockQueue queue(blocks);
    Lanes lanes[kGroups];
    for (Lanes &group : lanes) {
        group.state = group.out = group.left = _mm512_setzero_si512();
        group.held = _mm512_setzero_pd();
        group.active = group.second = 0;
        refill(group, 0xFF, queue);
    }
    for (bool any = true; any;) {
        any = false;
        for (Lanes &group : lanes)
            if (group.active != 0) {
                step(group, k, a, b, queue);
                any = true;
            }
    }
}

}  // namespace

#include "kernels/avx512_end.hpp"

BetaBlocks avx512_beta_blocks() { return &draw_blocks; }

}  // namespace varnolith

#else

namespace varnolith {
BetaBlocks avx512_beta_blocks() { return nullptr; }
}  // namespace varnolith

#endif
