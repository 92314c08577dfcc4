/*
 * Draws each block with the scalar code, from a stream resumed at that block's own start so that
 * no block depends on another, and chooses between this loop and the AVX-512 variant.
 */
#include "kernels/beta_draws.hpp"

#include "random/keyed_stream.hpp"

namespace varnolith {

void baseline_beta_blocks(const BetaDraw &beta, std::span<const BetaBlock> blocks) {
    for (const BetaBlock &b : blocks) {
        KeyedStream stream = KeyedStream::resumed(b.start);
        beta.fill(stream, std::span<double>(b.out, b.count));
    }
}

InstructionSet beta_blocks_variant(InstructionSet set) {
    return set == InstructionSet::avx512 ? set : InstructionSet::baseline;
}

BetaBlocks beta_blocks() {
    return choose_variant<BetaBlocks>(&baseline_beta_blocks, nullptr, avx512_beta_blocks());
}

}  // namespace varnolith
