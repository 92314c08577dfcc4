// The positions of a stretch of draws that the pool sampling accepts: every
// draw of the stretch is looked at, so on AVX2 sixteen generators jumped to
// consecutive positions run in the lanes, each stepping sixteen draws at once
// (on AVX-512 thirty-two, stepping thirty-two).
#pragma once

#include <cstddef>
#include <cstdint>

#include "random/generator.hpp"

namespace varnolith {

// Writes to out, in ascending order, every q < count whose draw (the q-th of
// g, g unchanged) is at most `largest`, and returns how many. out holds
// count entries; those past the number returned may be overwritten.
using AcceptedDraws = std::size_t (*)(const Generator &g, std::size_t count, std::uint32_t largest,
                                      std::uint32_t *out);

std::size_t baseline_accepted_draws(const Generator &g, std::size_t count, std::uint32_t largest,
                                    std::uint32_t *out);
// Null when the build lacks the set; each runs only where the processor has it.
AcceptedDraws avx2_accepted_draws();
AcceptedDraws avx512_accepted_draws();
AcceptedDraws accepted_draws();

}  // namespace varnolith
