// The AVX2 screen kernels, compiled for AVX2 between avx2_begin.hpp and
// avx2_end.hpp, as the exact kernels are.
#include "kernels/screen_kernels.hpp"

#include "kernels/avx2_begin.hpp"

#if defined(VARNOLITH_AVX2)

namespace varnolith {

namespace {

typedef float VF __attribute__((vector_size(32)));
// Four rows by sixteen partners: eight accumulators, two panel vectors and
// the broadcast row values fit the sixteen registers; a block is two vectors
// already, so blocks side by side would spill.
constexpr int kScreenRowsOfOneBlock = 4;
constexpr int kScreenRows = 4;
constexpr int kScreenBlocks = 1;
constexpr int kScreenRowsOfTwoSums = 2;

inline unsigned mask_bits(__attribute__((vector_size(32))) int m) {
    return static_cast<unsigned>(_mm256_movemask_ps(reinterpret_cast<__m256>(m)));
}

inline unsigned cleared_bits(VF x, VF cut, VF up) { return mask_bits((x >= cut) & (x <= up)); }
inline unsigned cleared_above(VF x, VF cut) { return mask_bits(x >= cut); }

#include "kernels/screen_kernels_body.hpp"

}  // namespace

#include "kernels/avx2_end.hpp"

ScreenKernel avx2_screen_kernel(Measure measure) {
    return screen_kernel_for(measure);
}
ScreenValuesKernel avx2_screen_values_kernel(Measure measure) {
    return screen_values_for(measure);
}
ScreenBlocksKernel avx2_screen_blocks_kernel(Measure measure) {
    return screen_blocks_for(measure);
}

}  // namespace varnolith

#else

namespace varnolith {
ScreenKernel avx2_screen_kernel(Measure) { return nullptr; }
ScreenValuesKernel avx2_screen_values_kernel(Measure) { return nullptr; }
ScreenBlocksKernel avx2_screen_blocks_kernel(Measure) { return nullptr; }
}  // namespace varnolith

#endif
