// The run's random generator: PCG32 (XSH RR 64/32) with a fixed increment.
// Each run owns its own, so concurrent runs never share state, and a seed
// gives the same draws on every platform and C library.
#pragma once

#include <cstdint>

namespace varnolith {

class Generator {
public:
    static constexpr std::uint64_t multiplier = 6364136223846793005ULL;
    static constexpr std::uint64_t increment = 1442695040888963407ULL;

    explicit Generator(std::uint32_t seed)
        : state_((std::uint64_t{seed} + increment) * multiplier + increment) {}

    std::uint32_t next_raw() {
        const std::uint64_t old = state_;
        state_ = old * multiplier + increment;
        const auto x = static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27);
        const auto r = static_cast<unsigned>(old >> 59);
        return (x >> r) | (x << ((32u - r) & 31u));
    }

    // One draw of the run: an integer from 0 to 32767.
    std::uint32_t draw() { return next_raw() >> 17; }

    // n draws as one affine map of the state: computed once, a jump by the
    // same distance then costs a multiply and an add.
    struct Stride {
        std::uint64_t multiplier;
        std::uint64_t increment;
    };
    static Stride stride(std::uint64_t n);
    void advance(const Stride &s) { state_ = s.multiplier * state_ + s.increment; }

    // Advances by n draws in O(log n) steps, as if draw() had been called n times.
    void jump(std::uint64_t n) { advance(stride(n)); }

    std::uint64_t state() const { return state_; }

private:
    std::uint64_t state_;
};

}  // namespace varnolith
