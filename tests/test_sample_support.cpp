// Single-sample support: which sample a gene leaves out, its k-th distance
// without it against a reference that prepares the table again from scratch,
// the verdict on genes that only an extreme sample makes neighbours, and the
// warning's words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/arguments.hpp"
#include "api/run_warnings.hpp"
#include "select/sample_support.hpp"
#include "test_support.hpp"

namespace {

using namespace varnolith;
using vt::Rows;

std::vector<const double *> pointers(const Rows &rows) {
    std::vector<const double *> p;
    for (const auto &r : rows) p.push_back(r.data());
    return p;
}

// Gene g's k-th distance without sample `left`: the table copied without it
// and prepared by prepare_rows, every pair by pair_distance. The support
// prepares the table again in the same way for the rank measures and bicor
// (the same bits), and works pearson and euclidean out of the whole table's
// sums (the same distance but for rounding).
double reference_kth(Measure measure, const Rows &rows, int g, int left, int k) {
    Rows without;
    for (const auto &row : rows) {
        std::vector<double> r;
        for (std::size_t s = 0; s < row.size(); ++s)
            if (static_cast<int>(s) != left) r.push_back(row[s]);
        without.push_back(r);
    }
    std::vector<double *> p;
    for (auto &r : without) p.push_back(r.data());
    const int m = static_cast<int>(without[0].size());
    const PreparedRows prepared = prepare_rows(measure, p, m);
    std::vector<double> d;
    for (int h = 0; h < static_cast<int>(rows.size()); ++h)
        if (h != g) d.push_back(dispatch_measure(measure, [&](auto tag) { return run_distance<decltype(tag)::value>(prepared, g, h); }));
    std::sort(d.begin(), d.end());
    return d[static_cast<std::size_t>(k - 1)] *
           (measure == Measure::euclidean ? std::sqrt(static_cast<double>(m + 1) / m) : 1.0);
}

TEST(SampleSupport, KthDistanceWithoutTheSampleMatchesAFreshPreparation) {
    // Noise with ties (small integers) and with missing values and
    // constant rows; more genes than one block of the kernels.
    for (const vt::Kind kind : {vt::Kind::noise, vt::Kind::smallIntegers, vt::Kind::undefined}) {
        const Rows rows = vt::scattered_table(75, 9, kind, 11);
        std::vector<int> genes;
        for (int g = 0; g < 75; g += 4) genes.push_back(g);
        for (const MeasureInfo &info : kMeasures) {
            SupportQuestion q;
            q.measure = info.measure;
            q.nSamples = 9;
            q.k = 5;
            q.cutOff = 0.5;
            for (const int threads : {1, 3}) {
                q.threads = threads;
                const SampleSupport s = single_sample_support(pointers(rows), genes, q);
                for (const int g : genes) {
                    const auto i = static_cast<std::size_t>(g);
                    SCOPED_TRACE(std::string(info.name) + " gene " + std::to_string(g) + " threads " +
                                 std::to_string(threads));
                    EXPECT_EQ(s.sample[i], most_extreme_sample(info.measure, rows[i]));
                    if (s.sample[i] < 0) {
                        EXPECT_TRUE(std::isnan(s.kthWithout[i]));
                        continue;
                    }
                    const double want = reference_kth(info.measure, rows, g, s.sample[i], 5);
                    if (info.measure == Measure::pearson || info.measure == Measure::euclidean) {
                        // From the whole table's sums, less the sample's terms: the same
                        // distance but for rounding.
                        if (std::isinf(want)) EXPECT_EQ(s.kthWithout[i], want);
                        else EXPECT_NEAR(s.kthWithout[i], want, 1e-12 * (1 + std::fabs(want)));
                    } else {
                        EXPECT_TRUE(vt::same_bits(s.kthWithout[i], want)) << s.kthWithout[i] << " vs " << want;
                    }
                    EXPECT_EQ(s.rests[i], !(s.kthWithout[i] < 0.5));
                }
                EXPECT_EQ(s.sample[1], -1) << "a gene not asked about";
            }
        }
    }
}

TEST(SampleSupport, LongRowsGoThroughSeveralChunksAndPartsAlike) {
    // With 4096 samples the table passes the selected genes a few rows at a
    // time, in several chunks and several parts whose heaps are merged: the
    // k-th distances must not depend on how, nor on the threads.
    const Rows rows = vt::scattered_table(75, 4096, vt::Kind::undefined, 5);
    std::vector<int> genes;
    for (int g = 0; g < 75; g += 3) genes.push_back(g);
    for (const Measure measure : {Measure::pearson, Measure::euclidean}) {
        SupportQuestion q;
        q.measure = measure;
        q.nSamples = 4096;
        q.k = 4;
        q.threads = 1;
        const SampleSupport one = single_sample_support(pointers(rows), genes, q);
        q.threads = 3;
        const SampleSupport three = single_sample_support(pointers(rows), genes, q);
        for (const int g : genes) {
            const auto i = static_cast<std::size_t>(g);
            SCOPED_TRACE(std::string(measure_name(measure)) + " gene " + std::to_string(g));
            EXPECT_TRUE(vt::same_bits(one.kthWithout[i], three.kthWithout[i]));
            if (one.sample[i] < 0) continue;
            const double want = reference_kth(measure, rows, g, one.sample[i], 4);
            if (std::isinf(want)) EXPECT_EQ(one.kthWithout[i], want);
            else EXPECT_NEAR(one.kthWithout[i], want, 1e-12 * (1 + std::fabs(want)));
        }
    }
}

TEST(SampleSupport, MostExtremeSample) {
    const struct {
        Measure measure;
        std::vector<double> row;
        int want;
    } cases[] = {
        {Measure::pearson, {1, 2, 1, 2, -30, 1}, 4},   // a low outlier
        {Measure::pearson, {5, 1, 3, 9, 1}, 3},
        {Measure::spearman, {-50, 2, 3, 4, 5}, 0},     // centred ranks: the lowest as far out as the highest
        {Measure::spearman, {3, 1, 2}, 0},             // equal distance from the centre: the first
        {Measure::euclidean, {100, 101, 99, 90}, 3},   // centred: not the largest value
        {Measure::bicor, {1, 2, 3, 4, 100}, 0},        // the outlier weighs nothing; 1 weighs most
        {Measure::pearson, {1, NAN, 3}, -1},
        {Measure::pearson, {4}, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(most_extreme_sample(c.measure, c.row), c.want) << measure_name(c.measure) << " " << c.row[0];
}

// Six genes that share a pattern over all 20 samples, six whose only common
// trait is a huge value at sample 0, and noise: the first stay below the
// cut-off without their extreme sample, the second do not.
TEST(SampleSupport, GenesTiedByOneSampleRestOnIt) {
    vt::Uniform next(5);
    Rows rows;
    for (int g = 0; g < 40; ++g) {
        std::vector<double> row(20);
        for (int s = 0; s < 20; ++s) {
            const double noise = next() - 0.5;
            row[static_cast<std::size_t>(s)] = g < 6 ? std::sin(s) + 0.05 * noise : noise;
        }
        if (g >= 6 && g < 12) row[0] = 40;
        rows.push_back(row);
    }
    std::vector<int> genes(12);
    for (int g = 0; g < 12; ++g) genes[static_cast<std::size_t>(g)] = g;
    SupportQuestion q;
    q.nSamples = 20;
    q.k = 4;
    q.cutOff = 0.3;
    const SampleSupport s = single_sample_support(pointers(rows), genes, q);
    for (int g = 0; g < 12; ++g) EXPECT_EQ(s.rests[static_cast<std::size_t>(g)], g >= 6) << "gene " << g;
    for (int g = 6; g < 12; ++g) EXPECT_EQ(s.sample[static_cast<std::size_t>(g)], 0);
    EXPECT_EQ(s.resting, 6);
    EXPECT_EQ(s.asked, 12);
}

TEST(SampleSupport, WarningAboveAThirdInTheFrontEndsWords) {
    SampleSupport s;
    s.asked = 9;
    s.resting = 3;
    EXPECT_EQ(single_sample_warning(s, Measure::pearson, core_naming()), "");
    s.resting = 4;
    const std::string w = single_sample_warning(s, Measure::pearson, core_naming());
    EXPECT_EQ(w.rfind("4 of the 9 selected genes (44 %) rest on one sample", 0), 0u) << w;
    EXPECT_NE(w.find("method bicor or method spearman is less swayed"), std::string::npos) << w;
    EXPECT_NE(single_sample_warning(s, Measure::bicor, core_naming()).find("method spearman is"), std::string::npos);
    EXPECT_NE(single_sample_warning(s, Measure::spearman, core_naming()).find("method bicor is"), std::string::npos);
    s.asked = 1;
    s.resting = 1;
    EXPECT_EQ(single_sample_warning(s, Measure::pearson, core_naming()).rfind("1 of the 1 selected genes (100 %) rests", 0), 0u);
    s.asked = 0;
    s.resting = 0;
    EXPECT_EQ(single_sample_warning(s, Measure::pearson, core_naming()), "");
}

}  // namespace
