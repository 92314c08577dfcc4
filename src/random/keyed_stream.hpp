// Counter-based random streams: any thread opens the stream of a key
// (seed, simulation, item) without drawing the streams before it, so no
// result depends on which thread draws what. Built from + - * / sqrt and
// integer arithmetic only, compiled without contraction: no difference
// between maths libraries can change a bit of a draw.
#pragma once

#include <cstdint>

namespace varnolith {

namespace keyed_detail {

inline std::uint64_t mix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

}  // namespace keyed_detail

// SplitMix64 started from a key: a stream of 64-bit values that any thread
// can open at any (seed, simulation, pseudo-gene) without drawing the
// streams before it.
class KeyedStream {
public:
    KeyedStream(std::uint32_t seed, std::uint64_t simulation, std::uint64_t item);
    // In the header: the draws call it in their inner loops, where a call
    // out of line costs about a tenth of each draw.
    std::uint64_t next() {
        state_ += keyed_detail::kGolden;
        return keyed_detail::mix64(state_);
    }
    // Where the stream stands: its next word is mix64(state() + kGolden).
    // A stream resumed at a state gives the words this one gives next (not
    // the spare of a pair of polar normals).
    std::uint64_t state() const { return state_; }
    static KeyedStream resumed(std::uint64_t state) { return KeyedStream(state); }
    // Uniform in (0, 1], a multiple of 2^-53.
    double open_unit();
    // A standard normal; they come in pairs, so every other call draws none.
    double normal();

private:
    explicit KeyedStream(std::uint64_t state) : state_(state) {}
    std::uint64_t state_;
    double spare_ = 0.0;
    bool hasSpare_ = false;
};

// The natural logarithm of x > 0 from the bits of x and a series: the same
// result on every machine. 0 gives -inf.
double log_basic(double x);

// log m for m in [sqrt(1/2), sqrt(2)) by the series of 2 atanh(s), s = (m - 1)
// / (m + 1), |s| < 0.1716: the terms fall by s^2 < 0.0295 each, so 13 of them
// reach below 2^-60 of the first. Slow; it only fills the tables that are
// worked out at compile time, where each operation rounds as at run time.
inline constexpr double log_by_series(double m) {
    // 1 / n as constants: a division rounds the same at compile time as at
    // run time, so they are the same bits on every machine.
    constexpr double kInverseOdd[] = {1.0 / 25, 1.0 / 23, 1.0 / 21, 1.0 / 19, 1.0 / 17, 1.0 / 15,
                                      1.0 / 13, 1.0 / 11, 1.0 / 9,  1.0 / 7,  1.0 / 5,  1.0 / 3};
    const double s = (m - 1) / (m + 1);
    const double s2 = s * s;
    double sum = 0;
    for (const double c : kInverseOdd) sum = (sum + c) * s2;
    return 2 * s + 2 * s * sum;
}

}  // namespace varnolith
