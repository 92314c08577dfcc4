// Counter-based random streams: any thread opens the stream of a key
// (seed, simulation, item) without drawing the streams before it, so no
// result depends on which thread draws what. Built from + - * / sqrt and
// integer arithmetic only, compiled without contraction: no difference
// between maths libraries can change a bit of a draw.
#pragma once

#include <cstdint>

namespace varnolith {

// SplitMix64 started from a key: a stream of 64-bit values that any thread
// can open at any (seed, simulation, pseudo-gene) without drawing the
// streams before it.
class KeyedStream {
public:
    KeyedStream(std::uint32_t seed, std::uint64_t simulation, std::uint64_t item);
    std::uint64_t next();
    // Uniform in (0, 1], a multiple of 2^-53.
    double open_unit();
    // A standard normal; they come in pairs, so every other call draws none.
    double normal();

private:
    std::uint64_t state_;
    double spare_ = 0.0;
    bool hasSpare_ = false;
};

// The natural logarithm of x > 0 from the bits of x and a series: the same
// result on every machine. 0 gives -inf.
double log_basic(double x);

}  // namespace varnolith
