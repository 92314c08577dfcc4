// The AVX2 block kernels, compiled for AVX2 between avx2_begin.hpp and
// avx2_end.hpp (see there why after every other header).
#include "kernels/pair_kernels.hpp"

#include "kernels/avx2_begin.hpp"

#if defined(VARNOLITH_AVX2)

namespace varnolith {

namespace {

typedef double V __attribute__((vector_size(32)));
// Two rows share every panel load: eight accumulators and four panel
// vectors fit the sixteen registers, and the loads stop being the limit.
constexpr int kRowsAtOnce = 2;

inline V vsqrt(V x) { return _mm256_sqrt_pd(x); }

#include "kernels/pair_kernels_body.hpp"

}  // namespace

#include "kernels/avx2_end.hpp"

BlockKernel avx2_block_kernel(Measure measure) {
    return kernel_for(measure);
}

}  // namespace varnolith

#else

namespace varnolith {
BlockKernel avx2_block_kernel(Measure) { return nullptr; }
}  // namespace varnolith

#endif
