// Ends what avx512_begin.hpp began. Deliberately without an include guard.
#if defined(VARNOLITH_AVX512)
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
