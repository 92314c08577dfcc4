#include "prepare/value_transforms.hpp"

#include <cmath>

namespace varnolith {

std::size_t log2_plus_one(std::span<double> values) {
    std::size_t outside = 0;
    for (double &v : values) {
        outside += v <= -1.0;
        v = std::log2(v + 1.0);
    }
    return outside;
}

}  // namespace varnolith
