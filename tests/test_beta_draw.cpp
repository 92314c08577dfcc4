// The draws behind the order-statistic null against their exact laws: the
// ziggurat's normals by a chi-square over bins that split its layers and its
// tail, the Gamma and Beta draws by the Kolmogorov-Smirnov distance from
// their exact distribution functions (whole shapes: Poisson and binomial
// sums), from one fixed seed each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kernels/beta_draws.hpp"
#include "kernels/dispatch.hpp"
#include "random/beta_draw.hpp"
#include "random/keyed_stream.hpp"
#include "test_support.hpp"

namespace {

using namespace varnolith;

// The one-sample Kolmogorov-Smirnov distance of `samples` from the
// continuous law `cdf`.
template <class Cdf>
double ks_distance(std::vector<double> samples, const Cdf &cdf) {
    std::sort(samples.begin(), samples.end());
    const double n = static_cast<double>(samples.size());
    double worst = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double f = cdf(samples[i]);
        worst = std::max({worst, static_cast<double>(i + 1) / n - f, f - static_cast<double>(i) / n});
    }
    return worst;
}

// At the level 0.001: the seeds are fixed, so a pass is a pass for good, and
// a shape off by one lies far beyond it at these sample sizes.
double ks_critical(std::size_t n) { return 1.949 / std::sqrt(static_cast<double>(n)); }

// P(Binomial(n, p) <= m), from the m-th term down by the terms' ratios, so
// that the largest terms are never below the range of a double.
long double binomial_at_most(long long n, long double p, long long m) {
    if (p <= 0 || m >= n) return 1;
    if (p >= 1) return 0;
    const auto ln = static_cast<long double>(n), lm = static_cast<long double>(m);
    long double term = std::exp(std::lgamma(ln + 1) - std::lgamma(lm + 1) - std::lgamma(ln - lm + 1) + lm * std::log(p) +
                                (ln - lm) * std::log1p(-p));
    long double sum = term;
    const long double ratio = (1 - p) / p;
    for (long long i = m; i > 0; --i) {
        term *= static_cast<long double>(i) / static_cast<long double>(n - i + 1) * ratio;
        sum += term;
    }
    return std::min<long double>(sum, 1);
}

// P(B <= x) for B ~ Beta(a, b), whole shapes: the a-th smallest of a + b - 1
// uniforms is below x when at least a of them are, summed over the shorter
// side.
double beta_cdf(double x, long long a, long long b) {
    const long long n = a + b - 1;
    if (a <= b) return static_cast<double>(1 - binomial_at_most(n, x, a - 1));
    return static_cast<double>(binomial_at_most(n, 1 - static_cast<long double>(x), b - 1));
}

// P(G <= x) for G ~ Gamma(a), whole a: the a-th arrival of a unit Poisson
// process comes before x when at least a arrive by then; the terms from the
// (a - 1)-th down.
double gamma_cdf(double x, long long a) {
    if (x <= 0) return 0;
    const auto lx = static_cast<long double>(x), la = static_cast<long double>(a);
    long double term = std::exp(-lx + (la - 1) * std::log(lx) - std::lgamma(la)), below = term;
    for (long long i = a - 1; i > 0; --i) {
        term *= static_cast<long double>(i) / lx;
        below += term;
    }
    return static_cast<double>(std::max<long double>(0, 1 - below));
}

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

TEST(BetaDraw, ExpAgreesWithTheLibraryToTwoUlps) {
    std::vector<double> xs = {0.0, -0.0, -1e-300, -1e-17, -0.34657359027997264, -0.6931471805599453, -1.0,
                              -6.7, -700.0, -707.9};
    vt::Uniform u(3);
    for (int i = 0; i < 20000; ++i) xs.push_back(-std::ldexp(u() + 0.5, static_cast<int>(u() * 60) - 50));
    for (int i = 0; i < 20000; ++i) xs.push_back(-u() * 708);
    for (const double x : xs) {
        if (x <= -708) {  // where the library's results turn subnormal
            EXPECT_EQ(exp_basic(x), 0.0) << x;
            continue;
        }
        const double want = std::exp(x);
        const double ulp = std::fabs(std::nextafter(want, INFINITY) - want);
        EXPECT_LE(std::fabs(exp_basic(x) - want), 2 * ulp) << x;
    }
    EXPECT_EQ(exp_basic(0.0), 1.0);
    EXPECT_EQ(exp_basic(-800.0), 0.0);
    EXPECT_EQ(exp_basic(-INFINITY), 0.0);
    EXPECT_TRUE(std::isnan(exp_basic(NAN)));
}

// Bins equally likely under the normal law between -r and r, r where the
// ziggurat's tail starts, and the two tails beyond it: a wrong layer, wedge
// or tail shows as a bin far off its count.
TEST(BetaDraw, ZigguratNormalsFollowTheNormalLaw) {
    constexpr double kTail = 3.654152885361009;
    constexpr int kInner = 200;
    std::vector<double> edges = {-kTail};
    const double low = normal_cdf(-kTail), high = normal_cdf(kTail);
    for (int i = 1; i < kInner; ++i) {
        const double target = low + (high - low) * i / kInner;
        double a = -kTail, b = kTail;
        for (int step = 0; step < 80; ++step) (normal_cdf(0.5 * (a + b)) < target ? a : b) = 0.5 * (a + b);
        edges.push_back(0.5 * (a + b));
    }
    edges.push_back(kTail);
    const int n = 4000000;
    std::vector<long long> counts(edges.size() + 1, 0);
    KeyedStream stream(11, 0, 0);
    double largest = 0;
    for (int i = 0; i < n; ++i) {
        const double x = ziggurat_normal(stream);
        largest = std::max(largest, std::fabs(x));
        ++counts[static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), x) - edges.begin())];
    }
    double chi2 = 0;
    for (std::size_t b = 0; b < counts.size(); ++b) {
        const double lo = b == 0 ? 0.0 : normal_cdf(edges[b - 1]);
        const double hi = b == edges.size() ? 1.0 : normal_cdf(edges[b]);
        const double expected = n * (hi - lo);
        chi2 += (counts[b] - expected) * (counts[b] - expected) / expected;
    }
    // The 0.999 quantile of chi-square with counts.size() - 1 degrees of
    // freedom (Wilson and Hilferty's cube, within 0.5 % here).
    const double df = static_cast<double>(counts.size() - 1);
    const double critical = df * std::pow(1 - 2 / (9 * df) + 3.090 * std::sqrt(2 / (9 * df)), 3);
    EXPECT_LT(chi2, critical);
    // The tails are drawn, each about n * 1.29e-4 times.
    EXPECT_NEAR(static_cast<double>(counts.front()), n * low, 5 * std::sqrt(n * low));
    EXPECT_NEAR(static_cast<double>(counts.back()), n * low, 5 * std::sqrt(n * low));
    EXPECT_GT(largest, 4.5);
}

TEST(BetaDraw, GammaDrawsFollowTheGammaLaw) {
    // Shape 1 an exponential, 2 and up the rejection step. A wrong squeeze
    // shows most at the smallest shapes: a million draws there see one ten
    // times too loose, or one without its min(1, w)^4.
    struct Case {
        long long shape;
        std::size_t draws;
    };
    for (const Case c : {Case{1, 1000000}, Case{2, 1000000}, Case{3, 1000000}, Case{7, 200000}, Case{40, 100000},
                         Case{1000, 100000}}) {
        const long long shape = c.shape;
        const GammaDraw gamma(shape);
        KeyedStream stream(5, static_cast<std::uint64_t>(shape), 0);
        std::vector<double> samples(c.draws);
        for (double &x : samples) x = gamma(stream);
        EXPECT_LT(ks_distance(samples, [&](double x) { return gamma_cdf(x, shape); }), ks_critical(samples.size()))
            << "shape " << shape;
    }
}

// The k-th smallest of N uniforms, B ~ Beta(k, N - k + 1), over the order
// statistics the null asks for: the smallest k (1 to 5 and 10) at a
// table's N and at the pairs' scale, both shapes small, the largest k
// (k = N), and both shapes past the smallest.
TEST(BetaDraw, BetaDrawsFollowTheLawOfTheKthSmallestUniform) {
    struct Case {
        long long k, N;
    };
    const Case cases[] = {{1, 1},         {1, 4},         {2, 2},     {3, 7},         {4, 30},          {5, 5},
                          {1, 12624},     {2, 12624},     {3, 12624}, {5, 12624},     {10, 12624},      {1, 99999999},
                          {5, 99999999},  {10, 99999999}, {30, 59},   {300, 12624}};
    for (const Case &c : cases) {
        const long long a = c.k, b = c.N - c.k + 1;
        const BetaDraw beta(a, b);
        KeyedStream stream(7, static_cast<std::uint64_t>(c.k), static_cast<std::uint64_t>(c.N));
        std::vector<double> samples(100000);
        beta.fill(stream, samples);
        for (const double x : samples) ASSERT_TRUE(x > 0 && x < 1) << x;
        EXPECT_LT(ks_distance(samples, [&](double x) { return beta_cdf(x, a, b); }), ks_critical(samples.size()))
            << "k " << c.k << ", N " << c.N;
    }
}

// fill reads the stream ahead in blocks; its draws are those of one call
// after another, whatever the count, and a stream of another key differs.
TEST(BetaDraw, FillGivesTheDrawsOfSingleCalls) {
    for (const auto &[a, b] : {std::pair{1LL, 1LL}, std::pair{1LL, 5000LL}, std::pair{10LL, 12615LL}, std::pair{40LL, 3LL}}) {
        const BetaDraw beta(a, b);
        for (const std::size_t count : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{2048}}) {
            KeyedStream one(3, 1, 2), block(3, 1, 2), other(3, 1, 3);
            std::vector<double> single(count), filled(count), elsewhere(count);
            for (double &x : single) x = beta(one);
            beta.fill(block, filled);
            beta.fill(other, elsewhere);
            EXPECT_TRUE(vt::same_bits(single, filled)) << a << ", " << b << ": " << count;
            EXPECT_FALSE(vt::same_bits(single, elsewhere)) << a << ", " << b << ": " << count;
        }
    }
}

// The blocks' kernel of every instruction set draws each block as fill does
// from the block's stream: more blocks than lanes (so lanes take new ones),
// empty, short and whole blocks, and shapes from 2 on, where about one Gamma
// in thirty leaves the quick path for the scalar draw, and 1, drawn as
// -log U.
TEST(BetaDraw, BlocksDrawOnEverySetAsFillDoes) {
    const std::pair<long long, long long> shapes[] = {{2, 2}, {2, 3}, {10, 12615}, {40, 3}, {1, 5000}, {7, 1}};
    std::vector<std::size_t> counts;
    for (std::size_t i = 0; i < 75; ++i) counts.push_back(i % 9 == 4 ? 0 : (i * 677) % 2049);
    for (const auto &shape : shapes) {
        const long long a = shape.first, b = shape.second;  // captured below: no structured binding
        const BetaDraw beta(a, b);
        std::vector<std::vector<double>> expected(counts.size()), drawn(counts.size());
        std::vector<BetaBlock> blocks(counts.size());
        for (std::size_t i = 0; i < counts.size(); ++i) {
            KeyedStream stream(11, i % 5, i);
            blocks[i].start = stream.state();
            expected[i].resize(counts[i]);
            beta.fill(stream, expected[i]);
        }
        vt::for_each_instruction_set([&](InstructionSet set) {
            for (std::size_t i = 0; i < counts.size(); ++i) {
                drawn[i].assign(counts[i], -1.0);
                blocks[i].out = drawn[i].data();
                blocks[i].count = counts[i];
            }
            beta_blocks()(beta, blocks);
            for (std::size_t i = 0; i < counts.size(); ++i)
                EXPECT_TRUE(vt::same_bits(expected[i], drawn[i]))
                    << instruction_set_name(set) << ", Beta(" << a << ", " << b << "), block " << i;
        });
    }
}

}  // namespace
