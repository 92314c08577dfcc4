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
    for (const Measure m : {Measure::pearson, Measure::spearman, Measure::spm, Measure::spgm}) {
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
