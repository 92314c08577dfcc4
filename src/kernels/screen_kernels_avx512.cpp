// The AVX-512 screen kernels, compiled for AVX-512 between avx512_begin.hpp
// and avx512_end.hpp, as the exact kernels are: sixteen floats per vector,
// a block in one.
#include "kernels/screen_kernels.hpp"

#include "kernels/avx512_begin.hpp"

#if defined(VARNOLITH_AVX512)

namespace varnolith {

namespace {

typedef float VF __attribute__((vector_size(64)));
// A block is one vector. Twelve rows by two blocks side by side: 24
// accumulators, two panel vectors and the products in the thirty-two
// registers, each row value loaded once for 32 partners; 0.84 to 0.93 of the
// fused peak from 20 to 1000 samples, against 0.65 to 0.85 for one block
// (docs/performance.md, "Instruction sets"). One block alone takes twelve
// rows too: eight measured within the machine's noise of it. For spm and spgm the
// eight rows' first sums stay in registers beside the second ones: 6 to
// 27 % faster than four rows.
constexpr int kScreenRowsOfOneBlock = 12;
constexpr int kScreenRows = 12;
constexpr int kScreenBlocks = 2;
constexpr int kScreenRowsOfTwoSums = 8;

// The compares straight into a mask register, the second under the first.
inline unsigned cleared_bits(VF x, VF cut, VF up) {
    const __m512 v = reinterpret_cast<__m512>(x);
    const __mmask16 low = _mm512_cmp_ps_mask(v, reinterpret_cast<__m512>(cut), _CMP_GE_OQ);
    return _mm512_mask_cmp_ps_mask(low, v, reinterpret_cast<__m512>(up), _CMP_LE_OQ);
}
inline unsigned cleared_above(VF x, VF cut) {
    return _mm512_cmp_ps_mask(reinterpret_cast<__m512>(x), reinterpret_cast<__m512>(cut), _CMP_GE_OQ);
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
ScreenBlocksKernel avx512_screen_blocks_kernel(Measure measure) {
    return screen_blocks_for(measure);
}

}  // namespace varnolith

#else

namespace varnolith {
ScreenKernel avx512_screen_kernel(Measure) { return nullptr; }
ScreenValuesKernel avx512_screen_values_kernel(Measure) { return nullptr; }
ScreenBlocksKernel avx512_screen_blocks_kernel(Measure) { return nullptr; }
}  // namespace varnolith

#endif
