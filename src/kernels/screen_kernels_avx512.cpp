// The AVX-512 screen kernels, compiled for AVX-512 between avx512_begin.hpp
// and avx512_end.hpp, as the exact kernels are: sixteen floats per vector,
// a block in one.
#include "kernels/screen_kernels.hpp"

#include "kernels/avx512_begin.hpp"

#if defined(VARNOLITH_AVX512)

namespace varnolith {

namespace {

typedef float VF __attribute__((vector_size(64)));
// Eight rows of one vector each: eight chains of additions in flight, with
// the panel vector and the broadcast row values well inside the thirty-two
// registers. Ten or more fall out of the body's full unrolling and run at
// half the speed. For spm and spgm the eight rows' first sums stay in
// registers beside the second ones: 6 to 27 % faster than four rows.
constexpr int kScreenRows = 8;
constexpr int kScreenRowsOfTwoSums = 8;

inline unsigned mask_bits(__attribute__((vector_size(64))) int m) {
    return static_cast<unsigned>(_mm512_movepi32_mask(reinterpret_cast<__m512i>(m)));
}

#include "kernels/screen_kernels_body.hpp"

}  // namespace

#include "kernels/avx512_end.hpp"

ScreenKernel avx512_screen_kernel(Measure measure) {
    return screen_kernel_for(measure);
}
ScreenValuesKernel avx512_screen_values_kernel(Measure measure) {
    return screen_values_for(measure);
}

}  // namespace varnolith

#else

namespace varnolith {
ScreenKernel avx512_screen_kernel(Measure) { return nullptr; }
ScreenValuesKernel avx512_screen_values_kernel(Measure) { return nullptr; }
}  // namespace varnolith

#endif
