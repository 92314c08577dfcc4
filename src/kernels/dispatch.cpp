#include "kernels/dispatch.hpp"

#include <atomic>
#include <cstdlib>

#include "kernels/exact_pairs.hpp"
#include "kernels/pair_kernels.hpp"
#include "kernels/pool_draws.hpp"
#include "kernels/screen_kernels.hpp"

namespace varnolith {

namespace {

// -1: no override.
std::atomic<int> forced{-1};

InstructionSet best_available() {
    InstructionSet best = InstructionSet::baseline;
    for (InstructionSet s : kInstructionSets)
        if (processor_has(s)) best = s;
    return best;
}

InstructionSet environment_choice() {
    const InstructionSet best = best_available();
    const char *asked = std::getenv("VARNOLITH_ISA");
    if (!asked) return best;
    const std::optional<InstructionSet> set = parse_instruction_set(asked);
    return set && processor_has(*set) ? *set : best;
}

bool block_kernels_built(InstructionSet s) {
    return s == InstructionSet::baseline || avx2_block_kernel(Measure::pearson) != nullptr;
}
bool screen_kernels_built(InstructionSet s) {
    return s == InstructionSet::baseline ||
           (avx2_screen_kernel(Measure::pearson) != nullptr && avx2_screen_values_kernel(Measure::pearson) != nullptr);
}
bool pair_sums_built(InstructionSet s) {
    return s == InstructionSet::baseline || (avx2_pair_sums(true) != nullptr && avx2_pair_sums(false) != nullptr);
}
bool draw_scan_built(InstructionSet s) {
    return s == InstructionSet::baseline || avx2_accepted_draws() != nullptr;
}

constexpr std::array<KernelFamily, 4> kFamilies = {{
    {"exact block kernels", &block_kernels_built},
    {"float32 screen kernels", &screen_kernels_built},
    {"exact pair sums", &pair_sums_built},
    {"pool draw scan", &draw_scan_built},
}};

}  // namespace

const char *instruction_set_name(InstructionSet set) {
    return set == InstructionSet::avx2 ? "avx2" : "baseline";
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
    }
    return false;
}

InstructionSet active_instruction_set() {
    static const InstructionSet fromEnvironment = environment_choice();
    const int f = forced.load(std::memory_order_relaxed);
    return f < 0 ? fromEnvironment : static_cast<InstructionSet>(f);
}

void force_instruction_set(std::optional<InstructionSet> set) {
    forced.store(set && processor_has(*set) ? static_cast<int>(*set) : -1, std::memory_order_relaxed);
}

std::span<const KernelFamily> kernel_families() { return kFamilies; }

}  // namespace varnolith
