// The AVX-512 block kernels, compiled for AVX-512 between avx512_begin.hpp
// and avx512_end.hpp (see there why after every other header): the body of
// the AVX2 and baseline kernels, eight doubles per vector, a block in two.
#include "kernels/pair_kernels.hpp"

#include "kernels/avx512_begin.hpp"

#if defined(VARNOLITH_AVX512)

namespace varnolith {

namespace {

typedef double V __attribute__((vector_size(64)));
// Eight rows of two vectors each share every panel load: sixteen
// accumulators, the two panel vectors and the broadcast row values fit the
// thirty-two registers, and a strip's 64 rows leave no remainder. Four to
// eight rows measured within about 10 % of each other, eight the fastest at
// 128 samples.
constexpr int kRowsAtOnce = 8;

inline V vsqrt(V x) { return _mm512_sqrt_pd(x); }

#include "kernels/pair_kernels_body.hpp"

}  // namespace

#include "kernels/avx512_end.hpp"

BlockKernel avx512_block_kernel(Measure measure) {
    return kernel_for(measure);
}

}  // namespace varnolith

#else

namespace varnolith {
BlockKernel avx512_block_kernel(Measure) { return nullptr; }
}  // namespace varnolith

#endif
