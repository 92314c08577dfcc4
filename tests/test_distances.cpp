// The pair distances by their definitions: worked examples, what preparing
// the rows does to them, and the distances that are undefined.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "prepare/distances.hpp"
#include "test_support.hpp"

namespace {

using namespace varnolith;

// The distance of rows a and b under `measure`, from freshly prepared copies.
double distance_of(Measure measure, std::vector<double> a, std::vector<double> b) {
    double *rows[] = {a.data(), b.data()};
    const PreparedRows p = prepare_rows(measure, rows, static_cast<int>(a.size()));
    return dispatch_measure(measure, [&](auto m) { return pair_distance<decltype(m)::value>(p, 0, 1); });
}

TEST(Distances, WorkedExamples) {
    const std::vector<double> a = {3, 1, 3, 2}, b = {1, 2, 3, 4};
    EXPECT_DOUBLE_EQ(distance_of(Measure::spearman, a, b), 1.15);
    EXPECT_DOUBLE_EQ(distance_of(Measure::euclidean, a, b), 3);
    EXPECT_DOUBLE_EQ(distance_of(Measure::pearson, a, b), 1 + 0.5 / std::sqrt(13.75));

    const std::vector<double> up = {1, 2, 3, 4}, down = {4, 3, 2, 1}, twice = {2, 4, 6, 8};
    for (const Measure m : {Measure::pearson, Measure::spearman, Measure::spm, Measure::spgm}) {
        EXPECT_NEAR(distance_of(m, up, down), 2, 1e-12) << measure_name(m);
        EXPECT_NEAR(distance_of(m, up, twice), 0, 1e-7) << measure_name(m);
    }
    EXPECT_DOUBLE_EQ(distance_of(Measure::euclidean, up, twice), std::sqrt(30));
}

TEST(Distances, PreparationCentresOnlyForTheCorrelationMeasures) {
    for (const Measure m : {Measure::pearson, Measure::spearman, Measure::euclidean, Measure::spm, Measure::spgm}) {
        std::vector<double> a = {3, 1, 3, 2};
        double *rows[] = {a.data()};
        const PreparedRows p = prepare_rows(m, rows, 4);
        if (uses_centred_rows(m)) {
            EXPECT_EQ(a, (std::vector<double>{0.75, -1.25, 0.75, -0.25})) << measure_name(m);
            EXPECT_EQ(p.sumsOfSquares[0], 2.75);
        } else {
            EXPECT_EQ(a, (std::vector<double>{3, 1, 3, 2})) << measure_name(m);
        }
        EXPECT_EQ(p.spearmanFactor, 0.1);
    }
}

// Rows of few significant bits, so that every scaling below is exact, even
// into the subnormal range.
std::vector<std::vector<double>> few_bit_rows() {
    return {{3, 1.5, 3.25, 2, 7.875, 0.5, 4},
            {1, 2, 3.5, 4, 6.125, 0.25, 5},
            {60.5, -2, 1, 4.75, 3, 2, 1.125},
            {2, 2, 2, 2, 2, 2, 2.125}};
}

// A table's distances do not depend on its scale: rows times 2^e, from the
// subnormal range (where the squares underflow) to the largest doubles (where
// sums and squares overflow), give the bits of the rows as they are, and the
// rows that need no scaling keep their centred values.
TEST(Distances, CorrelationsDoNotDependOnTheScaleOfARow) {
    for (const Measure m : {Measure::pearson, Measure::spearman, Measure::spm, Measure::spgm, Measure::bicor}) {
        std::vector<std::vector<double>> plain = few_bit_rows();
        std::vector<double *> plainRows;
        for (auto &r : plain) plainRows.push_back(r.data());
        const PreparedRows p = prepare_rows(m, plainRows, 7);
        for (const int e : {-1060, -1000, -700, -101, 101, 700, 1017}) {
            for (const int which : {0, 1}) {
                std::vector<std::vector<double>> scaled = few_bit_rows();
                for (std::size_t g = 0; g < scaled.size(); ++g)
                    if (which == 1 || g % 2 == 0)  // all rows, or every other one beside unscaled rows
                        for (double &v : scaled[g]) v = std::ldexp(v, e);
                std::vector<double *> rows;
                for (auto &r : scaled) rows.push_back(r.data());
                const PreparedRows q = prepare_rows(m, rows, 7);
                for (int a = 0; a < 4; ++a)
                    for (int b = 0; b < 4; ++b) {
                        if (a == b) continue;
                        const double want = dispatch_measure(m, [&](auto k) { return pair_distance<decltype(k)::value>(p, a, b); });
                        const double got = dispatch_measure(m, [&](auto k) { return pair_distance<decltype(k)::value>(q, a, b); });
                        EXPECT_TRUE(vt::same_bits(got, want))
                            << measure_name(m) << " 2^" << e << " rows " << a << "," << b << ": " << got << " vs " << want;
                    }
            }
        }
    }
    // A row whose largest magnitude lies in [2^-100, 2^100] is only centred.
    std::vector<double> ordinary = {0x1p-100, 3e-31, -0x1p-101, 0};
    const std::vector<double> copy = ordinary;
    double *rows[] = {ordinary.data()};
    const PreparedRows p = prepare_rows(Measure::pearson, rows, 4);
    const double mean = (((copy[0] + copy[1]) + copy[2]) + copy[3]) / 4;
    for (std::size_t s = 0; s < 4; ++s) EXPECT_TRUE(vt::same_bits(ordinary[s], copy[s] - mean)) << s;
    // Euclidean rows are read as they are: their distances depend on the scale.
    std::vector<double> huge = {1e300, -1e300, 0.5};
    double *hugeRows[] = {huge.data()};
    prepare_rows(Measure::euclidean, hugeRows, 3);
    EXPECT_EQ(huge, (std::vector<double>{1e300, -1e300, 0.5}));
}

// bicor's rows by hand: median 3, MAD 1; the upper side's 95 % quantile
// (80.8) lies beyond 9 MAD, so that side's u is divided by (80.8 - 3) / 9;
// the lower side's (1.2) does not, and keeps its u.
TEST(Biweight, WorkedRow) {
    std::vector<double> x = {1, 2, 3, 4, 100};
    std::vector<double> scratch(5);
    EXPECT_EQ(biweight_row(x.data(), x.size(), kDefaultOutlierShare, scratch.data()), BiweightRow::weighted);
    const double upper = (80.8 - 3) / 9;
    auto w = [](double u) { return (1 - u * u) * (1 - u * u); };
    const double want[] = {-2 * w(2.0 / 9), -1 * w(1.0 / 9), 0, w(1.0 / 9 / upper), 0};
    for (std::size_t s = 0; s < x.size(); ++s) EXPECT_NEAR(x[s], want[s], 1e-14) << "sample " << s;

    // A share of a half or more never rescales: 4 keeps its u of 1/9.
    std::vector<double> uncapped = {1, 2, 3, 4, 100};
    biweight_row(uncapped.data(), uncapped.size(), 1.0, scratch.data());
    EXPECT_NEAR(uncapped[3], w(1.0 / 9), 1e-14);
}

// What the measure is for: one extreme sample shared by two unrelated genes
// makes pearson call them neighbours, and bicor does not; a shifted subgroup
// of samples still counts under the default cap; a gene with MAD 0 is read
// as pearson reads it; a missing value leaves every distance undefined.
TEST(Biweight, OutliersSubgroupsAndFallbacks) {
    std::vector<double> a(20), b(20);
    for (int s = 0; s < 20; ++s) {
        a[s] = s % 2 ? -1 : 1;        // orthogonal patterns
        b[s] = (s / 2) % 2 ? -1 : 1;
    }
    a[0] = b[0] = 100;
    EXPECT_LT(distance_of(Measure::pearson, a, b), 0.1);
    EXPECT_GT(distance_of(Measure::bicor, a, b), 0.9);

    // Samples 0..3 lifted in both genes, by steps, over a noise that does
    // not correlate: the cap keeps part of their weight.
    std::vector<double> c(20), d(20);
    for (int s = 0; s < 20; ++s) {
        c[s] = s % 2 ? -1 : 1;
        d[s] = (s / 2) % 2 ? -1 : 1;
    }
    for (int s = 0; s < 4; ++s) c[s] = d[s] = 12 + 4 * s;  // 9 MAD is 18 above the median of 1
    auto bicor_with = [](double share, std::vector<double> x, std::vector<double> y) {
        double *rows[] = {x.data(), y.data()};
        const PreparedRows p = prepare_rows(Measure::bicor, rows, static_cast<int>(x.size()), share);
        return pearson_distance(p, 0, 1);
    };
    EXPECT_LT(bicor_with(kDefaultOutlierShare, c, d), bicor_with(1.0, c, d) - 0.03);

    // More than half the values equal: MAD 0, the row is pearson's, bit for bit.
    for (const std::vector<double> &flat : {std::vector<double>{2, 2, 2, 2, 2, 3, 40}, std::vector<double>{0, 0, 0, 5}}) {
        std::vector<double> x = flat, y = flat;
        double *bi[] = {x.data()};
        double *pe[] = {y.data()};
        const PreparedRows p = prepare_rows(Measure::bicor, bi, static_cast<int>(x.size()));
        const PreparedRows q = prepare_rows(Measure::pearson, pe, static_cast<int>(y.size()));
        for (std::size_t s = 0; s < x.size(); ++s) EXPECT_TRUE(vt::same_bits(x[s], y[s])) << s;
        EXPECT_TRUE(vt::same_bits(p.sumsOfSquares[0], q.sumsOfSquares[0]));
    }

    std::vector<double> missing = {1, 2, NAN, 4, 5}, other = {5, 3, 4, 1, 2};
    double *rows[] = {missing.data(), other.data()};
    const PreparedRows p = prepare_rows(Measure::bicor, rows, 5);
    EXPECT_TRUE(std::isnan(pearson_distance(p, 0, 1)));
    EXPECT_EQ(run_distance<Measure::pearson>(p, 0, 1), INFINITY);
}

TEST(Distances, UndefinedDistancesAreInfinitelyFarAndSpgmNeverNan) {
    std::vector<double> flat = {2, 2, 2, 2}, other = {1, 2, 3, 5};
    double *rows[] = {flat.data(), other.data()};
    const PreparedRows p = prepare_rows(Measure::pearson, rows, 4);
    EXPECT_TRUE(std::isnan(pair_distance<Measure::pearson>(p, 0, 1)));
    EXPECT_EQ(run_distance<Measure::pearson>(p, 0, 1), INFINITY);

    // Nearly identical profiles whose Pearson distance rounds below zero.
    // Two near-equal values trade places, so that the ranks differ and the
    // product is negative: its root would be NaN.
    bool found = false;
    for (int seed = 1; seed < 2000 && !found; ++seed) {
        vt::Matrix m = vt::planted_table(1, 7, 0, 1, static_cast<std::uint32_t>(seed));
        std::vector<double> x = m.rows[0];
        x[1] = x[0] + 1e-9;
        std::vector<double> y = x;
        for (double &v : y) v *= 3;
        std::swap(y[0], y[1]);
        double *r2[] = {x.data(), y.data()};
        const PreparedRows q = prepare_rows(Measure::spgm, r2, 7);
        if (pearson_distance(q, 0, 1) < 0 && spearman_distance(q, 0, 1) > 0) {
            found = true;
            EXPECT_EQ(pair_distance<Measure::spgm>(q, 0, 1), 0.0);
        }
    }
    EXPECT_TRUE(found) << "no rounding case found to check";
}

}  // namespace
