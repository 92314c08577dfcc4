// The order-statistic null's Beta draws, many streams at once: each block
// is a run of draws from its own stream, and every variant gives each
// block's draws bit for bit as BetaDraw::fill does. The AVX-512 variant runs
// 32 streams in the lanes of four vectors, each lane taking Marsaglia and
// Tsang's quick path (one ziggurat normal, one uniform, the squeeze) and
// handing the rare draw that leaves it to the scalar draw from that lane's
// stream; a lane whose block is done takes the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernels/dispatch.hpp"
#include "random/beta_draw.hpp"

namespace varnolith {

// `count` draws into out[0 .. count) from the stream standing at `start`
// (KeyedStream::state()).
struct BetaBlock {
    std::uint64_t start = 0;
    double *out = nullptr;
    std::size_t count = 0;
};

using BetaBlocks = void (*)(const BetaDraw &beta, std::span<const BetaBlock> blocks);

void baseline_beta_blocks(const BetaDraw &beta, std::span<const BetaBlock> blocks);
// Null when the build lacks AVX-512; runs only where the processor has it.
// There is no AVX2 variant: without a 64-bit multiply and conversion the
// lanes gain little over the scalar draw, and AVX2 runs the baseline.
BetaBlocks avx512_beta_blocks();
BetaBlocks beta_blocks();
InstructionSet beta_blocks_variant(InstructionSet set);

}  // namespace varnolith
