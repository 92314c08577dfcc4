// sort_total, and sort_non_negative where the values allow it, against the
// comparison sort they stand for, bit for bit: laws that crowd their buckets
// or spread their keys over every binade, at sizes on both sides of where
// each changes method.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "heaps/total_order.hpp"
#include "test_support.hpp"

namespace {

using namespace varnolith;

double from_bits(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

struct Law {
    const char *name;
    double (*value)(double u, int i);
};

// u is uniform in [0, 1), i the value's index.
const Law kLaws[] = {
    {"spread", [](double u, int) { return u * u * u; }},
    // Fractions near k / N, as the draw phase sorts them.
    {"one cluster", [](double u, int) { return 1e-3 * (1 + 0.1 * u); }},
    {"ties and zeros", [](double u, int i) { return i % 3 == 0 ? (i % 2 ? 0.0 : -0.0) : std::floor(u * 8) / 8; }},
    {"signs and infinities",
     [](double u, int i) { return i % 11 == 0 ? (i % 2 ? INFINITY : -INFINITY) : (u - 0.5) * std::ldexp(1.0, i % 40 - 20); }},
    {"subnormals", [](double u, int i) {
         const double tiny = std::floor(u * 64) * 0x1p-1074;  // subnormal, or 0
         return i % 4 == 0 ? -tiny : i % 4 == 1 ? tiny : i % 4 == 2 ? DBL_MIN * u : -0.0;
     }},
    {"every binade", [](double u, int i) { return std::ldexp(1 + u, i % 2046 - 1022); }},
    {"a lone extreme", [](double u, int i) { return i == 7 ? 1e300 : i == 8 ? -1e300 : u; }},
    // Keys in nested crowds: every bucketing over a crowd's range leaves
    // half of it in one bucket, down to where the radix sort takes over.
    {"nested crowds", [](double u, int) {
         const auto r = static_cast<std::uint64_t>(u * 32);
         std::uint64_t b = 0x3FF0000000000000ULL;
         for (int level = 0; level < 5; ++level) b |= ((r >> level) & 1) << (12 * level);
         return from_bits(b);
     }},
    {"all equal", [](double, int) { return 0.25; }},
    {"two values", [](double u, int) { return u < 0.5 ? 3.0 : 5.0; }},
};

TEST(TotalOrder, SortsMatchTheComparisonSort) {
    for (const Law &law : kLaws) {
        for (const std::size_t n : {0, 1, 2, 3, 15, 16, 17, 18, 64, 65, 127, 1000, 4097, 32767, 32768, 40000, 131072, 131073}) {
            vt::Uniform u(n + 3);
            std::vector<double> values(n);
            for (std::size_t i = 0; i < n; ++i) values[i] = law.value(u(), static_cast<int>(i));
            std::vector<double> want = values;
            std::stable_sort(want.begin(), want.end(), total_less);
            const std::string what = std::string(law.name) + ", " + std::to_string(n);
            std::vector<double> sorted = values;
            sort_total(sorted);
            EXPECT_TRUE(vt::same_bits(sorted, want)) << what;
            // Descending input, and input already sorted.
            std::reverse(sorted.begin(), sorted.end());
            sort_total(sorted);
            EXPECT_TRUE(vt::same_bits(sorted, want)) << what << ", descending";
            sort_total(sorted);
            EXPECT_TRUE(vt::same_bits(sorted, want)) << what << ", sorted";
            if (std::any_of(values.begin(), values.end(), [](double v) { return std::signbit(v); })) continue;
            for (const bool descending : {false, true}) {
                std::vector<double> lean = values;
                if (descending) std::sort(lean.rbegin(), lean.rend());
                sort_non_negative(lean);
                EXPECT_TRUE(vt::same_bits(lean, want)) << what << ", non-negative" << (descending ? ", descending" : "");
            }
        }
    }
}

}  // namespace
