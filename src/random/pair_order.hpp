// The visiting order of the pairs (i, j), i < j, row by row, which is also
// the order in which the run draws from its generator: pair positions, and
// the draws of a stretch of that order computed from a jumped generator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "random/generator.hpp"

namespace varnolith {

inline std::uint64_t pair_count(int n) {
    return n < 2 ? 0 : static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n - 1) / 2;
}

// Position of the first pair of row i, (i, i + 1).
inline std::uint64_t row_start(int n, int i) {
    const auto u = static_cast<std::uint64_t>(i);
    return u * (2 * static_cast<std::uint64_t>(n) - u - 1) / 2;
}

inline std::uint64_t pair_position(int n, int i, int j) {
    return row_start(n, i) + static_cast<std::uint64_t>(j - i - 1);
}

// The row whose pairs hold position q (q < pair_count(n)).
inline int row_of_position(int n, std::uint64_t q) {
    int lo = 0, hi = n - 2;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (row_start(n, mid) <= q) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

// out[q] = map(the q-th draw of g) for q < count, g itself unchanged. Four
// generators jumped to the quarters of the stretch run side by side, since a
// single one is bound by the latency of its multiply.
template <class T, class Map>
inline void fill_draws(const Generator &g, std::size_t count, T *out, Map map) {
    Generator a = g;
    if (count < 512) {
        for (std::size_t q = 0; q < count; ++q) out[q] = map(a.draw());
        return;
    }
    const std::size_t m = count / 4;
    Generator b = a;
    b.jump(m);
    Generator c = b;
    c.jump(m);
    Generator d = c;
    d.jump(m);
    for (std::size_t q = 0; q < m; ++q) {
        out[q] = map(a.draw());
        out[m + q] = map(b.draw());
        out[2 * m + q] = map(c.draw());
        out[3 * m + q] = map(d.draw());
    }
    for (std::size_t q = 4 * m; q < count; ++q) out[q] = map(d.draw());
}

inline void fill_draws(const Generator &g, std::size_t count, std::uint16_t *out) {
    fill_draws(g, count, out, [](std::uint32_t u) { return static_cast<std::uint16_t>(u); });
}

}  // namespace varnolith
