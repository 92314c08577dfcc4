#include "random/generator.hpp"

namespace varnolith {

// The n-fold composition of x -> a x + c is x -> A x + C; square the step and
// keep the factors of the set bits of n (the usual LCG jump).
Generator::Stride Generator::stride(std::uint64_t n) {
    std::uint64_t a = multiplier, c = increment;
    std::uint64_t accA = 1, accC = 0;
    while (n) {
        if (n & 1) {
            accA *= a;
            accC = accC * a + c;
        }
        c = (a + 1) * c;
        a *= a;
        n >>= 1;
    }
    return Stride{accA, accC};
}

}  // namespace varnolith
