// The one choice of instruction set for every kernel family. The families
// (exact block kernels, the float32 screen, the exact pair sums, the pool's
// draw scan, the null's Beta draws, the single-sample support's step) each
// have a baseline variant, built for every x86-64 (SSE2) or from the
// compiler's generic vectors elsewhere, and AVX2 and AVX-512 variants where
// the compiler can build them; a family whose AVX-512 variant would gain
// nothing runs its AVX2 one there (one without an AVX2 variant, its
// baseline), and says so in the registry below. Which set runs is decided
// here alone: the best that both the build and the processor have, unless a
// test or the VARNOLITH_ISA environment variable asks for another. Every
// variant gives the same bits, so the choice changes speed, never a result.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace varnolith {

// In rising order: a set runs only where the processor has every set below
// it too, so "not above the active set" is a comparison.
enum class InstructionSet { baseline, avx2, avx512 };

inline constexpr std::array<InstructionSet, 3> kInstructionSets = {
    InstructionSet::baseline, InstructionSet::avx2, InstructionSet::avx512};

const char *instruction_set_name(InstructionSet set);
std::optional<InstructionSet> parse_instruction_set(std::string_view name);

// True when the processor (and the system, which must save the registers)
// can run `set`: baseline always; avx512 means AVX-512 F, BW, DQ and VL.
bool processor_has(InstructionSet set);

// The set that every family runs now. Without an override: the best one the
// processor has; VARNOLITH_ISA=baseline, avx2 or avx512 (read once) holds
// every family to that set, a name the processor lacks falls back to the
// best it has.
InstructionSet active_instruction_set();

// Holds every family to `set` (which the processor must have) or, with
// nullopt, returns to the choice above. For the tests and the benchmarks,
// between runs: a run already going keeps the kernels it took.
void force_instruction_set(std::optional<InstructionSet> set);

// A kernel family as the dispatch sees it: for an instruction set, the set
// whose variant runs while it is active (itself, or a lower set's that the
// family reuses where its own would gain nothing), and whether the build
// holds that variant.
struct KernelFamily {
    const char *name;
    InstructionSet (*variant)(InstructionSet set);
    bool (*built)(InstructionSet set);
};

// Every family, so that a test can insist that each has the variant of every
// set the processor has.
std::span<const KernelFamily> kernel_families();

// The variant for the active set: the best one built (not null) that is not
// above it. A family whose AVX-512 slot holds its AVX2 variant passes that.
template <class F>
F choose_variant(F baseline, F avx2, F avx512) {
    const InstructionSet active = active_instruction_set();
    if (avx512 && active >= InstructionSet::avx512) return avx512;
    if (avx2 && active >= InstructionSet::avx2) return avx2;
    return baseline;
}

}  // namespace varnolith
