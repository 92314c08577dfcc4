// The rank transform's C entry: a malloc array of the caller's.
#include <span>

#include "capi/blocks.hpp"
#include "capi/guard.hpp"
#include "prepare/distances.hpp"
#include "varnolith.h"

extern "C" double *rank_transform(const double *values, int count) {
    using namespace varnolith::capi;
    double *ranks = nullptr;
    return guarded(
        [&] {
            const std::size_t n = static_cast<std::size_t>(count > 0 ? count : 0);
            ranks = new_block<double>(n);
            if (ranks && n > 0)
                varnolith::rank_values(std::span<const double>(values, n), std::span<double>(ranks, n));
            return ranks;
        },
        // Out of memory: no array, as when the block itself cannot be had.
        [&](const Failure &) -> double * {
            std::free(ranks);
            return nullptr;
        });
}
