// Included after every other header by a file whose functions from here to
// avx512_end.hpp are compiled for AVX-512 (F, BW, DQ and VL), and used only
// when the processor reports them at run time: as with avx2_begin.hpp, the
// inline functions of the headers stay baseline code, so nothing AVX-512 can
// leak into the rest of the library through the linker's choice among
// duplicate definitions. Defines VARNOLITH_AVX512 where the compiler can do
// this. Deliberately without an include guard.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VARNOLITH_AVX512 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl")
#endif
#endif
