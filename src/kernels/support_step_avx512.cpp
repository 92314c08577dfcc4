// The support's step for eight lanes at a time, compiled for AVX-512
// between avx512_begin.hpp and avx512_end.hpp: the partner's value at each
// lane's sample gathered, then the baseline's operations lane by lane (the
// square root and the division are correctly rounded in both), the lanes
// past the block's end masked off.
#include "kernels/support_step.hpp"

#include <cmath>

#include "kernels/avx512_begin.hpp"

#if defined(VARNOLITH_AVX512)

namespace varnolith {

namespace {

void step(const double *d, const SupportLanes &lanes, SupportPartner partner, double f, double scale,
          bool euclidean, double *w) {
    const __m512d one = _mm512_set1_pd(1.0), zero = _mm512_setzero_pd();
    const __m512d ssy = _mm512_set1_pd(partner.ssy);
    for (int l0 = 0; l0 < lanes.lanes; l0 += 8) {
        const int count = lanes.lanes - l0 < 8 ? lanes.lanes - l0 : 8;
        const auto in = static_cast<__mmask8>((1u << count) - 1);
        const __m256i sample = _mm256_maskz_loadu_epi32(in, lanes.sample + l0);
        const __m512d ys = _mm512_mask_i32gather_pd(zero, in, sample, partner.y, 8);
        const __m512d dl = _mm512_maskz_loadu_pd(in, d + l0);
        if (euclidean) {
            const __m512d gone = _mm512_sub_pd(_mm512_maskz_loadu_pd(in, lanes.xs + l0), ys);
            const __m512d left = _mm512_sub_pd(_mm512_mul_pd(dl, dl), _mm512_mul_pd(gone, gone));
            const __m512d kept = _mm512_mask_mov_pd(left, _mm512_cmp_pd_mask(left, zero, _CMP_LT_OQ), zero);
            _mm512_mask_storeu_pd(w + l0, in, _mm512_mul_pd(_mm512_sqrt_pd(kept), _mm512_set1_pd(scale)));
            continue;
        }
        const __m512d ss = _mm512_maskz_loadu_pd(in, lanes.ss + l0);
        const __m512d fx = _mm512_maskz_loadu_pd(in, lanes.fx + l0);
        const __m512d ssWithout = _mm512_maskz_loadu_pd(in, lanes.ssWithout + l0);
        const __m512d sy = _mm512_sub_pd(ssy, _mm512_mul_pd(_mm512_mul_pd(_mm512_set1_pd(f), ys), ys));
        const __m512d vanishing = _mm512_set1_pd(kVanishingShare);
        const __mmask8 defined =
            _mm512_cmp_pd_mask(ssWithout, _mm512_mul_pd(vanishing, ss), _CMP_GT_OQ) &
            _mm512_cmp_pd_mask(sy, _mm512_mul_pd(vanishing, ssy), _CMP_GT_OQ);
        const __m512d products =
            _mm512_sub_pd(_mm512_mul_pd(_mm512_sub_pd(one, dl), _mm512_sqrt_pd(_mm512_mul_pd(ss, ssy))),
                          _mm512_mul_pd(fx, ys));
        const __m512d r = _mm512_div_pd(products, _mm512_sqrt_pd(_mm512_mul_pd(ssWithout, sy)));
        const __m512d value = _mm512_mask_mov_pd(_mm512_set1_pd(INFINITY), defined, _mm512_sub_pd(one, r));
        _mm512_mask_storeu_pd(w + l0, in, value);
    }
}

}  // namespace

#include "kernels/avx512_end.hpp"

SupportStep avx512_support_step() { return &step; }

}  // namespace varnolith

#else

namespace varnolith {
SupportStep avx512_support_step() { return nullptr; }
}  // namespace varnolith

#endif
