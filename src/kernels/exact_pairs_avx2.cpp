// The AVX2 sums of scattered pairs, compiled for AVX2 between avx2_begin.hpp
// and avx2_end.hpp.
//
// Four pairs' rows are read four samples at a time, their products formed
// lane by lane, and the 4 x 4 block of products transposed, so that one
// vector holds sample s of the four pairs: four vector additions then add
// each pair's products in sample order, as the plain loop does. Two groups of
// four pairs run interleaved to hide the additions' latency.
#include "kernels/exact_pairs.hpp"

#include "kernels/avx2_begin.hpp"

#if defined(VARNOLITH_AVX2)

namespace varnolith {

namespace {

static_assert(kPairsAtOnce == 8);

template <bool Dot>
inline __m256d terms(const double *x, const double *y) {
    const __m256d a = _mm256_loadu_pd(x), b = _mm256_loadu_pd(y);
    if constexpr (Dot) {
        return _mm256_mul_pd(a, b);
    } else {
        const __m256d d = _mm256_sub_pd(a, b);
        return _mm256_mul_pd(d, d);
    }
}

// acc[q] += the four terms of pair q at samples s .. s + 3, in that order.
template <bool Dot>
inline __m256d add_four(__m256d acc, const double *const x[4], const double *const y[4], int s) {
    const __m256d p0 = terms<Dot>(x[0] + s, y[0] + s), p1 = terms<Dot>(x[1] + s, y[1] + s);
    const __m256d p2 = terms<Dot>(x[2] + s, y[2] + s), p3 = terms<Dot>(x[3] + s, y[3] + s);
    const __m256d a = _mm256_unpacklo_pd(p0, p1), b = _mm256_unpackhi_pd(p0, p1);
    const __m256d c = _mm256_unpacklo_pd(p2, p3), d = _mm256_unpackhi_pd(p2, p3);
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(a, c, 0x20));
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(b, d, 0x20));
    acc = _mm256_add_pd(acc, _mm256_permute2f128_pd(a, c, 0x31));
    return _mm256_add_pd(acc, _mm256_permute2f128_pd(b, d, 0x31));
}

template <bool Dot>
inline double term(const double *x, const double *y, int s) {
    if constexpr (Dot) {
        return x[s] * y[s];
    } else {
        const double d = x[s] - y[s];
        return d * d;
    }
}

template <bool Dot>
void sums(const double *const x[kPairsAtOnce], const double *const y[kPairsAtOnce], int n,
          double out[kPairsAtOnce]) {
    __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
    int s = 0;
    for (; s + 4 <= n; s += 4) {
        lo = add_four<Dot>(lo, x, y, s);
        hi = add_four<Dot>(hi, x + 4, y + 4, s);
    }
    for (; s < n; ++s) {
        lo = _mm256_add_pd(lo, _mm256_setr_pd(term<Dot>(x[0], y[0], s), term<Dot>(x[1], y[1], s),
                                              term<Dot>(x[2], y[2], s), term<Dot>(x[3], y[3], s)));
        hi = _mm256_add_pd(hi, _mm256_setr_pd(term<Dot>(x[4], y[4], s), term<Dot>(x[5], y[5], s),
                                              term<Dot>(x[6], y[6], s), term<Dot>(x[7], y[7], s)));
    }
    _mm256_storeu_pd(out, lo);
    _mm256_storeu_pd(out + 4, hi);
}

}  // namespace

#include "kernels/avx2_end.hpp"

PairSums avx2_pair_sums(bool dot) {
    return dot ? &sums<true> : &sums<false>;
}

}  // namespace varnolith

#else

namespace varnolith {
PairSums avx2_pair_sums(bool) { return nullptr; }
}  // namespace varnolith

#endif
