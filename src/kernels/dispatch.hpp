// The one choice of instruction set for every kernel family. The families
// (exact block kernels, the float32 screen, the exact pair sums, the pool's
// draw scan) each have a baseline variant, built for every x86-64 (SSE2) or
// from the compiler's generic vectors elsewhere, and an AVX2 variant where
// the compiler can build one. Which runs is decided here alone: the best
// that both the build and the processor have, unless a test or the
// VARNOLITH_ISA environment variable asks for another. Every variant gives
// the same bits, so the choice changes speed, never a result.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace varnolith {

enum class InstructionSet { baseline, avx2 };

inline constexpr std::array<InstructionSet, 2> kInstructionSets = {InstructionSet::baseline,
                                                                   InstructionSet::avx2};

const char *instruction_set_name(InstructionSet set);
std::optional<InstructionSet> parse_instruction_set(std::string_view name);

// True when the processor can run `set` (baseline always).
bool processor_has(InstructionSet set);

// The set that every family runs now. Without an override: the best one the
// processor has; VARNOLITH_ISA=baseline (read once) holds every family to
// the baseline, a name the processor lacks falls back to the best it has.
InstructionSet active_instruction_set();

// Holds every family to `set` (which the processor must have) or, with
// nullopt, returns to the choice above. For the tests and the benchmarks,
// between runs: a run already going keeps the kernels it took.
void force_instruction_set(std::optional<InstructionSet> set);

// A kernel family as the dispatch sees it: whether the build holds its
// variant for an instruction set.
struct KernelFamily {
    const char *name;
    bool (*built)(InstructionSet set);
};

// Every family, so that a test can insist that each has the variant of every
// set the processor has.
std::span<const KernelFamily> kernel_families();

// The variant for the active set: `avx2` when that set is active and the
// variant was built, else `baseline`.
template <class F>
F choose_variant(F baseline, F avx2) {
    return avx2 && active_instruction_set() == InstructionSet::avx2 ? avx2 : baseline;
}

}  // namespace varnolith
