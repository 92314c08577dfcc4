// The AVX2 block kernels. Only this file is compiled for AVX2, through the
// pragma below, which comes after every header: the inline functions of the
// headers stay baseline code, so nothing AVX2 can leak into the rest of the
// library through the linker's choice among duplicate definitions. The
// kernels are used only when the processor reports AVX2 at run time.
#include "run/pair_kernels.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace varnolith {

namespace {

typedef double V __attribute__((vector_size(32)));
// Two rows share every panel load: eight accumulators and four panel
// vectors fit the sixteen registers, and the loads stop being the limit.
constexpr int kRowsAtOnce = 2;

inline V vsqrt(V x) { return _mm256_sqrt_pd(x); }

#include "run/pair_kernels_body.hpp"

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

BlockKernel avx2_block_kernel(Method method) {
    static const bool present = __builtin_cpu_supports("avx2");
    return present ? kernel_for(method) : nullptr;
}

}  // namespace varnolith

#else

namespace varnolith {
BlockKernel avx2_block_kernel(Method) { return nullptr; }
}  // namespace varnolith

#endif
