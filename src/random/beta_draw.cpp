#include "random/beta_draw.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace varnolith {

namespace {

// ln 2 split so that k * kLn2High is exact for |k| < 2^11.
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;

// The natural logarithm of y > 0 (normal), for the tables only: y = 2^e m
// with m in [sqrt(1/2), sqrt(2)), log m as 2 atanh(s), s = (m - 1) / (m + 1),
// |s| < 0.1716, whose terms fall by s^2 < 0.0295 each: 13 reach 2^-60.
constexpr double table_log(double y) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(y);
    int e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL);
    if (m > 1.4142135623730951) {
        m *= 0.5;
        ++e;
    }
    const double de = static_cast<double>(e);
    return de * kLn2High + (de * kLn2Low + log_by_series(m));
}

// sqrt(a) for a > 0 (normal), for the tables only: Newton's steps from a
// guess within 6 %, each squaring the relative error, so six reach the
// last bit.
constexpr double table_sqrt(double a) {
    double y = std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) >> 1) + (std::uint64_t{0x3FF} << 51));
    for (int i = 0; i < 6; ++i) y = 0.5 * (y + a / y);
    return y;
}

// e^x for x <= 0: x = k ln 2 + r, |r| <= ln 2 / 2, e^r by its Taylor series
// to r^13 / 13! (the next term is below 2^-57), scaled by 2^k through the
// exponent bits.
constexpr double exp_nonpositive(double x) {
    if (!(x > -708)) return x != x ? x : 0.0;
    constexpr double kInverseLn2 = 1.4426950408889634;
    const int k = -static_cast<int>(-x * kInverseLn2 + 0.5);
    const double dk = static_cast<double>(k);
    const double r = (x - dk * kLn2High) - dk * kLn2Low;
    // 1 / n! as constants: n! is exact in a double, the division rounds
    // the same at compile time as at run time.
    constexpr double kInverseFactorial[] = {1.0 / 6227020800, 1.0 / 479001600, 1.0 / 39916800, 1.0 / 3628800,
                                            1.0 / 362880,     1.0 / 40320,     1.0 / 5040,     1.0 / 720,
                                            1.0 / 120,        1.0 / 24,        1.0 / 6,        1.0 / 2};
    double p = 0;
    for (const double c : kInverseFactorial) p = (p + c) * r;
    p = 1 + (r + r * p);
    return p * std::bit_cast<double>(static_cast<std::uint64_t>(1023 + k) << 52);
}

// The ziggurat of the half normal density f(x) = e^{-x^2/2} in 256 layers of
// equal area v: layer 0 is [0, x0] x [0, f(r)], whose part beyond r has the
// area of the tail beyond r; layer i >= 1 is [0, x_i] x [f_i, f_{i+1}], and
// the curve passes through every corner (x_i, f_i). r and v make the top
// layer end at f = 1 (solved to 40 digits, rounded to the nearest double).
// Each f_{i+1} is f_i + v / x_i, so every layer has the area v to rounding,
// and x_{i+1} is where the curve reaches it.
constexpr int kLayers = 256;
constexpr double kTailStart = 3.654152885361009;     // r
constexpr double kLayerArea = 0.004928673233974655;  // v

struct Ziggurat {
    double x[kLayers + 1] = {};  // right edges, x[kLayers] = 0
    double f[kLayers + 1] = {};  // the density at the edges, f[kLayers] = 1
    double width[kLayers] = {};  // x[i] * 2^-53: a 53-bit draw times it is uniform on [0, x[i])
    double lastStep = 0;         // f[255] + v / x[255], 1 when r and v are right
    constexpr Ziggurat() {
        x[1] = kTailStart;
        f[1] = exp_nonpositive(-0.5 * kTailStart * kTailStart);
        x[0] = kLayerArea / f[1];
        f[0] = 0;
        for (int i = 1; i + 1 < kLayers; ++i) {
            f[i + 1] = f[i] + kLayerArea / x[i];
            x[i + 1] = table_sqrt(-2 * table_log(f[i + 1]));
        }
        lastStep = f[kLayers - 1] + kLayerArea / x[kLayers - 1];
        x[kLayers] = 0;
        f[kLayers] = 1;
        for (int i = 0; i < kLayers; ++i) width[i] = x[i] * (1.0 / 9007199254740992.0);
    }
};

constexpr Ziggurat kZiggurat;
// The top layer's area differs from v by the table's rounding alone.
static_assert(kZiggurat.lastStep > 1 - 1e-13 && kZiggurat.lastStep < 1 + 1e-13);

// x with bit 8 of `bits` as its sign: flipped through the bits, as a branch
// on a random bit would be mispredicted half the time.
inline double signed_by(std::uint64_t bits, double x) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) ^ ((bits & 0x100) << 55));
}

// The smaller of two positive doubles through their bits, whose order as
// integers is theirs: a conditional move, where a comparison of doubles
// becomes a branch on the sign of a normal, mispredicted half the time.
inline double min_positive(double a, double b) {
    return std::bit_cast<double>(std::min(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)));
}

// A 53-bit draw as a double: below 2^53, converted as a signed value (one
// instruction instead of the branches of an unsigned conversion).
inline double to_double(std::uint64_t j) { return static_cast<double>(static_cast<std::int64_t>(j)); }

// Uniform in (0, 1], a multiple of 2^-53, as KeyedStream::open_unit makes it.
template <class Words>
inline double open_unit(Words &s) {
    return to_double((s.next() >> 11) + 1) * (1.0 / 9007199254740992.0);
}

// The stream's words read ahead in blocks: the same words in the same order
// as the stream gives them one by one, without a call for each.
class ReadAhead {
public:
    explicit ReadAhead(KeyedStream &s) : stream_(s) {}
    std::uint64_t next() {
        if (at_ == words_ + kWords) [[unlikely]]
            refill();
        return *at_++;
    }

private:
    static constexpr int kWords = 64;
    [[gnu::noinline]] void refill() {
        for (std::uint64_t &w : words_) w = stream_.next();
        at_ = words_;
    }
    KeyedStream &stream_;
    std::uint64_t words_[kWords];
    std::uint64_t *at_ = words_ + kWords;
};

// Marsaglia's tail beyond r: r + a, a ~ Exp(r) kept with probability
// e^{-a^2/2}, is the normal beyond r exactly.
template <class Words>
double normal_tail(Words &s) {
    for (;;) {
        const double a = -log_basic(open_unit(s)) / kTailStart;
        const double b = -log_basic(open_unit(s));
        if (b + b >= a * a) return kTailStart + a;
    }
}

// A layer drawn uniformly and a point uniform in it is a point uniform under
// the curve when it is kept only under the curve: below x[i + 1] it is
// (the curve is above f[i + 1] there), in layer 0 beyond r it is the tail,
// and in between (a wedge) it is kept when a height drawn in the layer is
// below f(x). A point not kept starts again; the kept ones are exactly
// normal. The sign is a bit of the draw apart from the layer's and the
// position's bits.
template <class Words>
inline double normal_draw(Words &s) {
    const Ziggurat &z = kZiggurat;
    for (;;) {
        const std::uint64_t bits = s.next();
        const auto i = static_cast<int>(bits & 0xFF);
        const double x = to_double(bits >> 11) * z.width[i];
        if (x < z.x[i + 1]) [[likely]]
            return signed_by(bits, x);
        if (i == 0) return signed_by(bits, normal_tail(s));
        const double y = z.f[i] + open_unit(s) * (z.f[i + 1] - z.f[i]);
        if (y < exp_nonpositive(-0.5 * (x * x))) return signed_by(bits, x);
    }
}

// Gamma(1) is an exponential, -log U: cheaper than a rejection step, which
// at shape 1 is also rejected most often. From shape 2 on the rejection step
// is cheaper than the logarithm of a product of uniforms.
constexpr long long kSmallShape = GammaConstants::kSmallShape;

// Marsaglia and Tsang's rejection from a transformed normal, exact: with
// w = 1 + c x and v = w^3, d v is kept with probability h(x) = e^{x^2/2 + d
// (1 - v + log v)}. log h = 3 d (log w - t + t^2/2 - t^3/3), t = c x, whose
// Taylor remainder gives log h >= -x^4 / (108 d min(1, w)^4); as e^y >= 1 +
// y, u below 1 minus that keeps d v without a logarithm: about 1 / (36 d)
// of the draws (3e-6 at d 1e4) reach the logarithms, against a tenth with
// the squeeze 1 - 0.0331 x^4 of the method as published.
template <class Words>
inline double gamma_draw(Words &s, const GammaConstants &g) {
    if (g.shape < kSmallShape) return -log_basic(open_unit(s));
    for (;;) {
        double x, w;
        do {
            x = normal_draw(s);
            w = 1 + g.c * x;
        } while (w <= 0);
        const double v = w * w * w;
        const double u = open_unit(s);
        const double x2 = x * x;
        const double m = min_positive(w, 1.0);
        const double m4 = (m * m) * (m * m);
        if (u * m4 < m4 - g.squeeze * (x2 * x2)) [[likely]]
            return g.d * v;
        if (log_basic(u) < 0.5 * x2 + g.d * (1 - v + log_basic(v))) return g.d * v;
    }
}

template <class Words>
inline double beta_draw(Words &s, const GammaConstants &a, const GammaConstants &b) {
    const double x = gamma_draw(s, a);
    const double y = gamma_draw(s, b);
    return x / (x + y);
}

// The words of a SplitMix64 stream from its state, as KeyedStream::next
// gives them.
struct StateWords {
    std::uint64_t &state;
    std::uint64_t next() {
        state += keyed_detail::kGolden;
        return keyed_detail::mix64(state);
    }
};

}  // namespace

double ziggurat_normal(KeyedStream &stream) { return normal_draw(stream); }

double exp_basic(double x) { return x > 0 ? NAN : exp_nonpositive(x); }

GammaDraw::GammaDraw(long long shape) {
    g_.shape = shape;
    if (shape >= kSmallShape) {
        g_.d = static_cast<double>(shape) - 1.0 / 3;
        g_.c = 1 / std::sqrt(9 * g_.d);
        g_.squeeze = 1 / (108 * g_.d);
    }
}

double GammaDraw::operator()(KeyedStream &s) const { return gamma_draw(s, g_); }

double BetaDraw::operator()(KeyedStream &s) const { return beta_draw(s, first(), second()); }

void BetaDraw::fill(KeyedStream &s, std::span<double> out) const {
    ReadAhead words(s);
    for (double &value : out) value = beta_draw(words, first(), second());
}

namespace beta_detail {

double gamma_from_state(std::uint64_t &state, const GammaConstants &g) {
    StateWords words{state};
    return gamma_draw(words, g);
}

ZigguratTables ziggurat_tables() { return {kZiggurat.width, kZiggurat.x}; }

}  // namespace beta_detail

}  // namespace varnolith
