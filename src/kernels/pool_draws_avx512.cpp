// The AVX-512 scan of the pool's draws, compiled for AVX-512 between
// avx512_begin.hpp and avx512_end.hpp. As the AVX2 scan, with what AVX-512
// adds: a 64-bit multiply (DQ) for the state's step, a rotate by a count per
// 32-bit element for the output, compares into mask registers, eight states
// per vector, and the accepted positions written by a compress.
#include "kernels/pool_draws.hpp"

#include "kernels/avx512_begin.hpp"

#if defined(VARNOLITH_AVX512)

namespace varnolith {

namespace {

constexpr int kVectors = 4;  // of eight 64-bit states: enough chains to hide the multiplies
constexpr int kLanes = 8 * kVectors;
static_assert(kLanes == 32);  // two compresses of sixteen positions

// Generator::next_raw's 32-bit output of each lane's state, in the low half
// of the lane (the high half holds no meaning): the low half rotated by
// old >> 59, which is also the low half of the count; the high half's count
// is 0.
inline __m512i output(__m512i old) {
    const __m512i x = _mm512_srli_epi64(_mm512_xor_si512(_mm512_srli_epi64(old, 18), old), 27);
    return _mm512_rorv_epi32(x, _mm512_srli_epi64(old, 59));
}

std::size_t scan(const Generator &g, std::size_t count, std::uint32_t largest, std::uint32_t *out) {
    // Lane i starts at draw i and steps by kLanes draws.
    alignas(64) std::uint64_t start[kLanes];
    Generator lane = g;
    for (int i = 0; i < kLanes; ++i) {
        start[i] = lane.state();
        lane.next_raw();
    }
    const Generator::Stride step = Generator::stride(kLanes);
    const __m512i m = _mm512_set1_epi64(static_cast<long long>(step.multiplier));
    const __m512i c = _mm512_set1_epi64(static_cast<long long>(step.increment));
    const __m512i low = _mm512_set1_epi64(0xFFFFFFFF);
    // A draw is the output's top 15 bits: at most `largest` exactly when the
    // output is at most this.
    const __m512i limit = _mm512_set1_epi64((static_cast<long long>(largest) << 17) | 0x1FFFF);
    const __m512i first = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i sixteen = _mm512_set1_epi32(16);
    __m512i state[kVectors];
    for (int v = 0; v < kVectors; ++v) state[v] = _mm512_load_si512(start + 8 * v);
    std::size_t n = 0;
    const std::size_t whole = count / kLanes * kLanes;
    for (std::size_t q = 0; q < whole; q += kLanes) {
        std::uint32_t over = 0;
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            const __mmask8 above = _mm512_cmpgt_epu64_mask(_mm512_and_si512(output(state[v]), low), limit);
            over |= static_cast<std::uint32_t>(above) << (8 * v);
            state[v] = _mm512_add_epi64(_mm512_mullo_epi64(state[v], m), c);
        }
        // Mostly none is accepted (the pool is a small share of the pairs),
        // and the branch is then taken almost never. Each compress writes
        // sixteen entries from out + n: n <= q here, and q + kLanes <= count,
        // so they stay in out.
        const std::uint32_t in = ~over;
        if (in != 0) {
            const __m512i at = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(q)), first);
            const auto lo = static_cast<__mmask16>(in), hi = static_cast<__mmask16>(in >> 16);
            _mm512_storeu_si512(out + n, _mm512_maskz_compress_epi32(lo, at));
            n += static_cast<std::size_t>(__builtin_popcount(lo));
            _mm512_storeu_si512(out + n, _mm512_maskz_compress_epi32(hi, _mm512_add_epi32(at, sixteen)));
            n += static_cast<std::size_t>(__builtin_popcount(hi));
        }
    }
    Generator rest = g;
    rest.jump(whole);
    for (std::size_t q = whole; q < count; ++q)
        if (rest.draw() <= largest) out[n++] = static_cast<std::uint32_t>(q);
    return n;
}

}  // namespace

#include "kernels/avx512_end.hpp"

AcceptedDraws avx512_accepted_draws() {
    return &scan;
}

}  // namespace varnolith

#else

namespace varnolith {
AcceptedDraws avx512_accepted_draws() { return nullptr; }
}  // namespace varnolith

#endif
