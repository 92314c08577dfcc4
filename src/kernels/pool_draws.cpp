/*
 * Fills a buffer with the whole stretch of draws, then filters it in scalar code; the chooser
 * offers this scan beside the vector ones.
 */
#include "kernels/pool_draws.hpp"

#include <vector>

#include "kernels/dispatch.hpp"
#include "random/pair_order.hpp"

namespace varnolith {

std::size_t baseline_accepted_draws(const Generator &g, std::size_t count, std::uint32_t largest,
                                    std::uint32_t *out) {
    std::vector<std::uint16_t> draws(count);
    fill_draws(g, count, draws.data());
    std::size_t n = 0;
    // Draws 5, 9, 2 with largest 5 give positions 0, 2; n never exceeds q, so writes stay within
    // count entries.
    for (std::size_t q = 0; q < count; ++q)
        if (draws[q] <= largest) out[n++] = static_cast<std::uint32_t>(q);
    return n;
}

AcceptedDraws accepted_draws() {
    return choose_variant<AcceptedDraws>(&baseline_accepted_draws, avx2_accepted_draws(), avx512_accepted_draws());
}

}  // namespace varnolith
