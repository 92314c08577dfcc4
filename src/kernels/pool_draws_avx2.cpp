// The AVX2 scan of the pool's draws, compiled for AVX2 between avx2_begin.hpp
// and avx2_end.hpp.
#include "kernels/pool_draws.hpp"

#include "kernels/avx2_begin.hpp"

#if defined(VARNOLITH_AVX2)

namespace varnolith {

namespace {

constexpr int kVectors = 4;  // of four 64-bit states: enough chains to hide the multiplies
constexpr int kLanes = 4 * kVectors;

// a * m + c modulo 2^64 in each lane. The cross terms a_hi m_lo + a_lo m_hi
// only matter modulo 2^32: one 32-bit multiply of a by m with its halves
// swapped gives both, in the two halves of each lane. mSwapped holds them.
inline __m256i affine(__m256i a, __m256i m, __m256i mSwapped, __m256i c) {
    const __m256i low = _mm256_mul_epu32(a, m);
    const __m256i cross = _mm256_mullo_epi32(a, mSwapped);
    const __m256i crossSum = _mm256_add_epi32(cross, _mm256_srli_epi64(cross, 32));
    return _mm256_add_epi64(_mm256_add_epi64(low, _mm256_slli_epi64(crossSum, 32)), c);
}

// Generator::next_raw's 32-bit output of each lane's state, in the low half
// of the lane: x rotated right by r is the low half of (x:x) >> r.
inline __m256i output(__m256i old) {
    const __m256i x = _mm256_srli_epi64(_mm256_xor_si256(_mm256_srli_epi64(old, 18), old), 27);
    const __m256i twice = _mm256_blend_epi32(x, _mm256_slli_epi64(x, 32), 0xAA);
    const __m256i rotated = _mm256_srlv_epi64(twice, _mm256_srli_epi64(old, 59));
    return _mm256_and_si256(rotated, _mm256_set1_epi64x(0xFFFFFFFF));
}

std::size_t scan(const Generator &g, std::size_t count, std::uint32_t largest, std::uint32_t *out) {
    // Lane i starts at draw i and steps by kLanes draws.
    alignas(32) std::uint64_t start[kLanes];
    Generator lane = g;
    for (int i = 0; i < kLanes; ++i) {
        start[i] = lane.state();
        lane.next_raw();
    }
    const Generator::Stride step = Generator::stride(kLanes);
    const __m256i m = _mm256_set1_epi64x(static_cast<long long>(step.multiplier));
    const __m256i mSwapped =
        _mm256_set1_epi64x(static_cast<long long>(step.multiplier >> 32 | step.multiplier << 32));
    const __m256i c = _mm256_set1_epi64x(static_cast<long long>(step.increment));
    // A draw is the output's top 15 bits: at most `largest` exactly when the
    // output is at most this.
    const __m256i limit = _mm256_set1_epi64x((static_cast<long long>(largest) << 17) | 0x1FFFF);
    __m256i state[kVectors];
    for (int v = 0; v < kVectors; ++v) state[v] = _mm256_load_si256(reinterpret_cast<const __m256i *>(start + 4 * v));
    std::size_t n = 0;
    const std::size_t whole = count / kLanes * kLanes;
    for (std::size_t q = 0; q < whole; q += kLanes) {
        unsigned over = 0;
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            const __m256i above = _mm256_cmpgt_epi64(output(state[v]), limit);
            over |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(above))) << (4 * v);
            state[v] = affine(state[v], m, mSwapped, c);
        }
        for (unsigned in = ~over & ((1u << kLanes) - 1); in != 0; in &= in - 1)
            out[n++] = static_cast<std::uint32_t>(q) + static_cast<std::uint32_t>(__builtin_ctz(in));
    }
    Generator rest = g;
    rest.jump(whole);
    for (std::size_t q = whole; q < count; ++q)
        if (rest.draw() <= largest) out[n++] = static_cast<std::uint32_t>(q);
    return n;
}

}  // namespace

#include "kernels/avx2_end.hpp"

AcceptedDraws avx2_accepted_draws() {
    return &scan;
}

}  // namespace varnolith

#else

namespace varnolith {
AcceptedDraws avx2_accepted_draws() { return nullptr; }
}  // namespace varnolith

#endif
