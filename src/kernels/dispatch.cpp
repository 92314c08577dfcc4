/*
 * Decides which instruction set the kernels run with and reports, for each kernel family, which
 * variant a set leads to and whether it was built. The choice comes from the processor's features,
 * may be lowered by the VARNOLITH_ISA environment variable, and gives way to an override held in
 * one atomic. Both ways of asking go through processor_has, so a set the processor lacks is not
 * selected.
 */
#include "kernels/dispatch.hpp"

#include <atomic>
#include <cstdlib>

#include "kernels/beta_draws.hpp"
#include "kernels/exact_pairs.hpp"
#include "kernels/pair_kernels.hpp"
#include "kernels/pool_draws.hpp"
#include "kernels/screen_kernels.hpp"
#include "kernels/support_step.hpp"

namespace varnolith {

namespace {

// -1: no override.
std::atomic<int> forced{-1};

// The last supported entry wins, so kInstructionSets has to run from the least to the most capable
// set.
InstructionSet best_available() {
    InstructionSet best = InstructionSet::baseline;
    for (InstructionSet s : kInstructionSets)
        if (processor_has(s)) best = s;
    return best;
}

// An unset variable, an unknown name and a set the processor lacks all fall back to the best one:
// "avx512" on a processor that stops at AVX2 gives avx2. The name must match exactly, so "AVX2"
// counts as unknown.
InstructionSet environment_choice() {
    const InstructionSet best = best_available();
    const char *asked = std::getenv("VARNOLITH_ISA");
    if (!asked) return best;
    const std::optional<InstructionSet> set = parse_instruction_set(asked);
    return set && processor_has(*set) ? *set : best;
}

InstructionSet own_variant(InstructionSet set) { return set; }

// Whether every measure's kernels of `set` were built: the baseline always.
template <class Variant>
bool every_measure(InstructionSet s, Variant avx2, Variant avx512) {
    if (s == InstructionSet::baseline) return true;
    // One missing kernel makes the whole set count as not built.
    for (const MeasureInfo &m : kMeasures)
        if ((s == InstructionSet::avx2 ? avx2 : avx512)(m.measure) == nullptr) return false;
    return true;
}

bool block_kernels_built(InstructionSet s) {
    return every_measure(s, &avx2_block_kernel, &avx512_block_kernel);
}
bool screen_kernels_built(InstructionSet s) {
    return every_measure(s, &avx2_screen_kernel, &avx512_screen_kernel) &&
           every_measure(s, &avx2_screen_values_kernel, &avx512_screen_values_kernel);
}
// AVX-512 runs the AVX2 sums (pair_sums_variant says why).
bool pair_sums_built(InstructionSet s) {
    switch (pair_sums_variant(s)) {
    case InstructionSet::baseline: return true;
    // The getter is asked for both values of its flag, since either kernel may be null on its own.
    case InstructionSet::avx2: return avx2_pair_sums(true) != nullptr && avx2_pair_sums(false) != nullptr;
    case InstructionSet::avx512: break;
    }
    return false;
}
bool draw_scan_built(InstructionSet s) {
    if (s == InstructionSet::baseline) return true;
    return (s == InstructionSet::avx2 ? avx2_accepted_draws() : avx512_accepted_draws()) != nullptr;
}

// Only a set that maps to the AVX-512 variant needs the pointer check; avx2 maps to the baseline
// and so counts as built.
bool beta_draws_built(InstructionSet s) {
    return beta_blocks_variant(s) == InstructionSet::baseline || avx512_beta_blocks() != nullptr;
}

bool support_step_built(InstructionSet s) {
    return support_step_variant(s) == InstructionSet::baseline || avx512_support_step() != nullptr;
}

constexpr std::array<KernelFamily, 6> kFamilies = {{
    {"exact block kernels", &own_variant, &block_kernels_built},
    {"float32 screen kernels", &own_variant, &screen_kernels_built},
    {"exact pair sums", &pair_sums_variant, &pair_sums_built},
    {"pool draw scan", &own_variant, &draw_scan_built},
    {"null beta draws", &beta_blocks_variant, &beta_draws_built},
    {"support step", &support_step_variant, &support_step_built},
}};

}  // namespace

const char *instruction_set_name(InstructionSet set) {
    switch (set) {
    case InstructionSet::baseline: break;
    case InstructionSet::avx2: return "avx2";
    case InstructionSet::avx512: return "avx512";
    }
    return "baseline";
}

std::optional<InstructionSet> parse_instruction_set(std::string_view name) {
    for (InstructionSet s : kInstructionSets)
        if (name == instruction_set_name(s)) return s;
    return std::nullopt;
}

bool processor_has(InstructionSet set) {
    switch (set) {
    case InstructionSet::baseline: return true;
    case InstructionSet::avx2:
#if defined(__x86_64__) && defined(__GNUC__)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case InstructionSet::avx512:
        // The variants are compiled for these four, which imply AVX2 to the
        // compiler: AVX2 is asked for too, so that the order of the sets
        // holds on any processor. The run-time library also checks that the
        // system saves the mask and 512-bit registers.
#if defined(__x86_64__) && defined(__GNUC__)
        return processor_has(InstructionSet::avx2) && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vl");
#else
        return false;
#endif
    }
    return false;
}

InstructionSet active_instruction_set() {
    // The environment is read once, on the first call, and later changes to the variable have no
    // effect. An override is looked up on every call.
    static const InstructionSet fromEnvironment = environment_choice();
    const int f = forced.load(std::memory_order_relaxed);
    return f < 0 ? fromEnvironment : static_cast<InstructionSet>(f);
}

// Passing nullopt, or a set the processor lacks, stores -1 and so returns to the environment's
// choice. Relaxed order is enough because the integer publishes no other data.
void force_instruction_set(std::optional<InstructionSet> set) {
    forced.store(set && processor_has(*set) ? static_cast<int>(*set) : -1, std::memory_order_relaxed);
}

std::span<const KernelFamily> kernel_families() { return kFamilies; }

}  // namespace varnolith
