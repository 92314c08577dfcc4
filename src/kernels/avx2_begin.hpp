// Included after every other header by a file whose functions from here to
// avx2_end.hpp are compiled for AVX2, and used only when the processor
// reports AVX2 at run time: the inline functions of the headers stay
// baseline code, so nothing AVX2 can leak into the rest of the library
// through the linker's choice among duplicate definitions. Defines
// VARNOLITH_AVX2 where the compiler can do this. Deliberately without an
// include guard.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VARNOLITH_AVX2 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#endif
