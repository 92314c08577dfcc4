// The one instruction-set dispatch: every kernel family has the variant of
// every set this processor runs, and a whole run gives the same bits on each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "api/run.hpp"
#include "kernels/beta_draws.hpp"
#include "kernels/dispatch.hpp"
#include "kernels/exact_pairs.hpp"
#include "kernels/pair_kernels.hpp"
#include "kernels/pool_draws.hpp"
#include "kernels/screen_kernels.hpp"
#include "kernels/support_step.hpp"
#include "prepare/distances.hpp"
#include "test_support.hpp"

namespace {

using namespace varnolith;

// A family may run a lower set's variant while a set is active, never a
// higher one's, and the build must hold it.
TEST(Dispatch, EveryFamilyHasTheVariantOfEverySetTheProcessorRuns) {
    for (const InstructionSet set : kInstructionSets) {
        if (!processor_has(set)) continue;
        for (const KernelFamily &family : kernel_families()) {
            EXPECT_TRUE(family.built(set)) << family.name << " has no " << instruction_set_name(set)
                                           << " variant, though this processor runs it";
            EXPECT_LE(family.variant(set), set) << family.name << " on " << instruction_set_name(set);
        }
    }
}

// Any family's kernel, as a pointer that compares with another family's.
using Pointer = void (*)();
template <class F>
Pointer as_pointer(F f) {
    return reinterpret_cast<Pointer>(f);
}

// What the registry says runs is what each family's dispatch hands out: on
// every set the processor runs, the kernel taken equals the variant of the
// set the registry names (for the pair sums on AVX-512, the AVX2 one).
TEST(Dispatch, TheRegistryNamesTheVariantThatRuns) {
    const Measure m = Measure::spm;
    struct Probe {
        const char *family;
        std::function<Pointer()> taken;
        std::function<Pointer(InstructionSet)> variantOf;
    };
    const Probe probes[] = {
        {"exact block kernels", [&] { return as_pointer(block_kernel(m)); },
         [&](InstructionSet s) {
             return as_pointer(s == InstructionSet::avx512 ? avx512_block_kernel(m)
                            : s == InstructionSet::avx2 ? avx2_block_kernel(m)
                                                        : baseline_block_kernel(m));
         }},
        {"float32 screen kernels", [&] { return as_pointer(screen_kernel(m)); },
         [&](InstructionSet s) {
             return as_pointer(s == InstructionSet::avx512 ? avx512_screen_kernel(m)
                            : s == InstructionSet::avx2 ? avx2_screen_kernel(m)
                                                        : baseline_screen_kernel(m));
         }},
        {"exact pair sums", [] { return as_pointer(pair_sums(false)); },
         [](InstructionSet s) {
             EXPECT_NE(s, InstructionSet::avx512) << "the pair sums have an AVX-512 variant: give it its probe";
             return as_pointer(s == InstructionSet::avx2 ? avx2_pair_sums(false) : baseline_pair_sums(false));
         }},
        {"pool draw scan", [] { return as_pointer(accepted_draws()); },
         [](InstructionSet s) {
             return s == InstructionSet::avx512 ? as_pointer(avx512_accepted_draws())
                    : s == InstructionSet::avx2 ? as_pointer(avx2_accepted_draws())
                                                : as_pointer(&baseline_accepted_draws);
         }},
        {"null beta draws", [] { return as_pointer(beta_blocks()); },
         [](InstructionSet s) {
             EXPECT_NE(s, InstructionSet::avx2) << "the Beta draws have an AVX2 variant: give it its probe";
             return as_pointer(s == InstructionSet::avx512 ? avx512_beta_blocks() : &baseline_beta_blocks);
         }},
        {"support step", [] { return as_pointer(support_step()); },
         [](InstructionSet s) {
             EXPECT_NE(s, InstructionSet::avx2) << "the support step has an AVX2 variant: give it its probe";
             return as_pointer(s == InstructionSet::avx512 ? avx512_support_step() : &baseline_support_step);
         }},
    };
    ASSERT_EQ(std::size(probes), kernel_families().size());
    vt::for_each_instruction_set([&](InstructionSet set) {
        for (const KernelFamily &family : kernel_families()) {
            const Probe *probe = nullptr;
            for (const Probe &p : probes)
                if (std::string(p.family) == family.name) probe = &p;
            ASSERT_NE(probe, nullptr) << family.name << " has no probe here";
            EXPECT_EQ(probe->taken(), probe->variantOf(family.variant(set)))
                << family.name << " on " << instruction_set_name(set) << " runs another variant than the "
                << instruction_set_name(family.variant(set)) << " one its registry names";
        }
    });
}

// The screen's three entries (one block, blocks side by side, the values)
// are one family: each takes the variant of the set the registry names, and
// each is built wherever the one-block kernel is, for every measure.
TEST(Dispatch, TheScreensEntriesRunOneVariant) {
    const KernelFamily *screen = nullptr;
    for (const KernelFamily &family : kernel_families())
        if (std::string(family.name) == "float32 screen kernels") screen = &family;
    ASSERT_NE(screen, nullptr);
    vt::for_each_instruction_set([&](InstructionSet set) {
        const InstructionSet v = screen->variant(set);
        for (const MeasureInfo &info : kMeasures) {
            const Measure m = info.measure;
            const bool top = v == InstructionSet::avx512, mid = v == InstructionSet::avx2;
            const Pointer blocks = as_pointer(top ? avx512_screen_blocks_kernel(m)
                                              : mid ? avx2_screen_blocks_kernel(m)
                                                    : baseline_screen_blocks_kernel(m));
            const Pointer values = as_pointer(top ? avx512_screen_values_kernel(m)
                                              : mid ? avx2_screen_values_kernel(m)
                                                    : baseline_screen_values_kernel(m));
            EXPECT_NE(blocks, nullptr) << measure_name(m) << " on " << instruction_set_name(set);
            EXPECT_EQ(as_pointer(screen_blocks_kernel(m)), blocks) << measure_name(m) << " on " << instruction_set_name(set);
            EXPECT_EQ(as_pointer(screen_values_kernel(m)), values) << measure_name(m) << " on " << instruction_set_name(set);
        }
    });
}

// Said out loud rather than passed over: on a processor without AVX2 or
// AVX-512 the tests here and every kernel test leave that set's variants
// untested. Where the processor has the set, the tests' loop holds every
// family to it, and without an override the dispatch takes the best set.
class DispatchOfSet : public testing::TestWithParam<InstructionSet> {};

TEST_P(DispatchOfSet, TheProcessorRunsTheVariants) {
    const InstructionSet set = GetParam();
    if (!processor_has(set)) {
        GTEST_SKIP() << "this processor has no " << instruction_set_name(set) << ": its variants are not tested";
    }
    std::vector<InstructionSet> visited;
    vt::for_each_instruction_set([&](InstructionSet held) {
        EXPECT_EQ(active_instruction_set(), held);
        visited.push_back(held);
    });
    EXPECT_NE(std::find(visited.begin(), visited.end(), set), visited.end());
    if (!std::getenv("VARNOLITH_ISA")) {
        EXPECT_GE(active_instruction_set(), set);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, DispatchOfSet, testing::Values(InstructionSet::avx2, InstructionSet::avx512),
                         [](const testing::TestParamInfo<InstructionSet> &info) {
                             return std::string(instruction_set_name(info.param));
                         });

// The sets rise: a processor that runs one runs every set below it, which
// is what lets a variant of a lower set stand in for a higher one.
TEST(Dispatch, TheSetsRise) {
    for (std::size_t i = 1; i < kInstructionSets.size(); ++i) {
        EXPECT_LT(kInstructionSets[i - 1], kInstructionSets[i]);
        if (processor_has(kInstructionSets[i])) {
            EXPECT_TRUE(processor_has(kInstructionSets[i - 1]));
        }
    }
    EXPECT_TRUE(processor_has(InstructionSet::baseline));
}

TEST(Dispatch, NamesReadBack) {
    for (const InstructionSet set : kInstructionSets)
        EXPECT_EQ(parse_instruction_set(instruction_set_name(set)), set);
    EXPECT_EQ(parse_instruction_set("avx512"), InstructionSet::avx512);
    for (const char *unknown : {"sse9", "", "AVX2", "avx-512", "avx512f"})
        EXPECT_FALSE(parse_instruction_set(unknown)) << unknown;
}

// The best variant built, not above the active set: a set whose variant is
// missing (null) gives way to the next one down, never to one above.
TEST(Dispatch, ChooseVariantTakesTheBestBuiltNotAboveTheActiveSet) {
    static const char baseline[] = "baseline", avx2[] = "avx2", avx512[] = "avx512";
    struct Case {
        const char *avx2, *avx512;
        const char *onBaseline, *onAvx2, *onAvx512;
    };
    const Case cases[] = {
        {avx2, avx512, baseline, avx2, avx512},
        {avx2, nullptr, baseline, avx2, avx2},
        {nullptr, avx512, baseline, baseline, avx512},
        {nullptr, nullptr, baseline, baseline, baseline},
    };
    vt::for_each_instruction_set([&](InstructionSet set) {
        for (const Case &c : cases) {
            const char *want = set == InstructionSet::avx512 ? c.onAvx512
                               : set == InstructionSet::avx2 ? c.onAvx2
                                                             : c.onBaseline;
            EXPECT_EQ(choose_variant<const char *>(baseline, c.avx2, c.avx512), want)
                << instruction_set_name(set) << " active, avx2 " << (c.avx2 ? "built" : "missing") << ", avx512 "
                << (c.avx512 ? "built" : "missing");
        }
    });
}

// Every measure and both nulls, on a table with ties, NaN and a constant row
// and on a larger one of near-copies among noise (the screen decides most of
// its pairs and leaves the near ones to the exact sums, with samples past
// every vector width): the whole result is the same on every set the
// processor runs, down to the bits.
TEST(Dispatch, ARunGivesTheSameBitsOnEverySet) {
    std::vector<std::string> expected;
    for (const InstructionSet set : kInstructionSets)
        if (processor_has(set)) expected.push_back(instruction_set_name(set));
    if (expected.size() < 2) GTEST_SKIP() << "this processor runs one instruction set: there is nothing to compare";
    struct Table {
        const char *what;
        vt::Rows values;
    };
    const Table tables[] = {
        {"tied 150 x 11", vt::tied_table(150, 11, 99)},
        {"near copies 600 x 37", vt::profile_table(600, 37, vt::Kind::nearCopies)},
    };
    for (const Table &table : tables) {
        const int nGenes = static_cast<int>(table.values.size());
        const int nSamples = static_cast<int>(table.values[0].size());
        std::vector<std::string> names;
        for (int g = 0; g < nGenes; ++g) {
            std::string name = "g";
            name += std::to_string(g);
            names.push_back(name);
        }
        for (const NullScheme null : {NullScheme::classic, NullScheme::order_statistics})
            for (const MeasureInfo &measure : kMeasures) {
                std::vector<RunResult> results;
                std::vector<std::string> sets;
                vt::for_each_instruction_set([&](InstructionSet set) {
                    vt::Rows copy = table.values;
                    std::vector<double *> rows;
                    std::vector<char *> namePointers;
                    for (int g = 0; g < nGenes; ++g) {
                        rows.push_back(copy[static_cast<std::size_t>(g)].data());
                        namePointers.push_back(names[static_cast<std::size_t>(g)].data());
                    }
                    RunArguments a;
                    a.nGenes = nGenes;
                    a.nSamples = nSamples;
                    a.measure = measure.name;
                    a.k = 6;
                    a.nullScheme = null;
                    a.nRandom = null == NullScheme::classic ? 1 : 0;
                    a.nSimulations = 20;
                    a.threads = 3;
                    results.push_back(run_density_filter(rows, namePointers, a));
                    sets.push_back(instruction_set_name(set));
                });
                // Every set the processor runs took part, each against the first.
                ASSERT_EQ(sets, expected) << table.what << ", " << measure.name;
                for (std::size_t i = 1; i < results.size(); ++i) {
                    const RunResult &x = results[0], &y = results[i];
                    std::string where = table.what;
                    where += ", ";
                    where += measure.name;
                    where += ", ";
                    where += sets[i];
                    where += " against ";
                    where += sets[0];
                    ASSERT_TRUE(x.ok && y.ok) << where;
                    EXPECT_EQ(x.selected, y.selected) << where;
                    EXPECT_EQ(x.neighbourIndices, y.neighbourIndices) << where;
                    EXPECT_TRUE(vt::same_bits(x.neighbourDistances, y.neighbourDistances)) << where;
                    ASSERT_EQ(x.nullKth.size(), y.nullKth.size()) << where;
                    for (std::size_t s = 0; s < x.nullKth.size(); ++s)
                        EXPECT_TRUE(vt::same_bits(x.nullKth[s], y.nullKth[s])) << where;
                    EXPECT_TRUE(vt::same_bits(x.cutOff, y.cutOff)) << where;
                }
            }
    }
}

}  // namespace
