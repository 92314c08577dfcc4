/* Included first in every translation unit of the package (see Makevars).
 * The library's results must equal those of its CMake build, which turns off
 * fused multiply-add; R compiles in GNU mode, where GCC contracts a * b + c
 * into one rounding whenever the target has the instruction. A pragma does
 * what -ffp-contract=off does on the command line. */
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
