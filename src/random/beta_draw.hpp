// Gamma and Beta draws from a keyed stream, exact in distribution and
// independent of the maths library.
#pragma once

#include "random/keyed_stream.hpp"

namespace varnolith {

// Gamma(shape) for a whole shape >= 1, its constants worked out once.
class GammaDraw {
public:
    explicit GammaDraw(long long shape);
    double operator()(KeyedStream &stream) const;

private:
    long long shape_;
    double d_ = 0.0, c_ = 0.0;
};

// B ~ Beta(a, b) as X / (X + Y), X ~ Gamma(a), Y ~ Gamma(b).
class BetaDraw {
public:
    BetaDraw(long long a, long long b) : x_(a), y_(b) {}
    double operator()(KeyedStream &stream) const {
        const double x = x_(stream);
        const double y = y_(stream);
        return x / (x + y);
    }

private:
    GammaDraw x_, y_;
};

}  // namespace varnolith
