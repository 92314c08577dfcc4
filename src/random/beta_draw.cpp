#include "random/beta_draw.hpp"

#include <cmath>

namespace varnolith {

namespace {

// Below this shape a product of uniforms is cheaper than a rejection step.
constexpr long long kSmallShape = 4;

}  // namespace

GammaDraw::GammaDraw(long long shape) : shape_(shape) {
    if (shape >= kSmallShape) {
        d_ = static_cast<double>(shape) - 1.0 / 3;
        c_ = 1 / std::sqrt(9 * d_);
    }
}

double GammaDraw::operator()(KeyedStream &s) const {
    if (shape_ < kSmallShape) {
        double product = 1;
        for (long long i = 0; i < shape_; ++i) product *= s.open_unit();
        return -log_basic(product);
    }
    // Marsaglia and Tsang's rejection from a transformed normal (exact).
    for (;;) {
        double x, v;
        do {
            x = s.normal();
            v = 1 + c_ * x;
        } while (v <= 0);
        v = v * v * v;
        const double u = s.open_unit();
        const double x2 = x * x;
        if (u < 1 - 0.0331 * (x2 * x2)) return d_ * v;
        if (log_basic(u) < 0.5 * x2 + d_ * (1 - v + log_basic(v))) return d_ * v;
    }
}

}  // namespace varnolith
