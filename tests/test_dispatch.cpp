// The one instruction-set dispatch: every kernel family has the variant of
// every set this processor runs, and a whole run gives the same bits on each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/run.hpp"
#include "kernels/dispatch.hpp"
#include "prepare/distances.hpp"
#include "test_support.hpp"

namespace {

using namespace varnolith;

TEST(Dispatch, EveryFamilyHasTheVariantOfEverySetTheProcessorRuns) {
    for (const InstructionSet set : kInstructionSets) {
        if (!processor_has(set)) continue;
        for (const KernelFamily &family : kernel_families())
            EXPECT_TRUE(family.built(set)) << family.name << " has no " << instruction_set_name(set)
                                           << " variant, though this processor runs it";
    }
}

// Said out loud rather than passed over: on a processor without AVX2 the
// tests above and every kernel test check the baseline only.
TEST(Dispatch, TheProcessorRunsTheAvx2Variants) {
    if (!processor_has(InstructionSet::avx2)) GTEST_SKIP() << "this processor has no AVX2: only the baseline is tested";
    vt::for_each_instruction_set([](InstructionSet) {});
    EXPECT_EQ(active_instruction_set(), InstructionSet::avx2);
}

TEST(Dispatch, NamesReadBack) {
    for (const InstructionSet set : kInstructionSets)
        EXPECT_EQ(parse_instruction_set(instruction_set_name(set)), set);
    EXPECT_FALSE(parse_instruction_set("sse9"));
}

// Every measure and both nulls on a table with ties, NaN and a constant row:
// the whole result is the same on every set, down to the bits.
TEST(Dispatch, ARunGivesTheSameBitsOnEverySet) {
    int sets = 0;
    vt::for_each_instruction_set([&](InstructionSet) { ++sets; });
    if (sets < 2) GTEST_SKIP() << "this processor runs one instruction set: there is nothing to compare";
    const int nGenes = 150, nSamples = 11;
    const vt::Rows values = vt::tied_table(nGenes, nSamples, 99);
    std::vector<std::string> names;
    for (int g = 0; g < nGenes; ++g) names.push_back("g" + std::to_string(g));
    for (const NullScheme null : {NullScheme::classic, NullScheme::order_statistics})
        for (const MeasureInfo &measure : kMeasures) {
            std::vector<RunResult> results;
            std::vector<std::string> sets;
            vt::for_each_instruction_set([&](InstructionSet set) {
                vt::Rows copy = values;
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
            for (std::size_t i = 1; i < results.size(); ++i) {
                const RunResult &x = results[0], &y = results[i];
                const std::string where = sets[i] + " against " + sets[0] + ", " + measure.name;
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

}  // namespace
