#include "random/keyed_stream.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace varnolith {

namespace {

using keyed_detail::kGolden;
using keyed_detail::mix64;
constexpr double kTwoToMinus53 = 1.0 / 9007199254740992.0;

// Uniform in [0, 1).
// Below 2^53, converted as a signed value: one instruction instead of the
// branches of an unsigned 64-bit conversion.
inline double to_double(std::uint64_t x) { return static_cast<double>(static_cast<std::int64_t>(x)); }

inline double unit(KeyedStream &s) { return to_double(s.next() >> 11) * kTwoToMinus53; }

}  // namespace

KeyedStream::KeyedStream(std::uint32_t seed, std::uint64_t simulation, std::uint64_t item)
    : state_(mix64(mix64(std::uint64_t{seed} * kGolden + simulation) + item * kGolden + 1)) {}

// The polar method: a point uniform in the unit disc, scaled, gives two
// normals; no trigonometric function is needed.
double KeyedStream::normal() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    for (;;) {
        const double u = 2 * unit(*this) - 1;
        const double v = 2 * unit(*this) - 1;
        const double q = u * u + v * v;
        if (q >= 1 || q == 0) continue;
        const double f = std::sqrt(-2 * log_basic(q) / q);
        spare_ = v * f;
        hasSpare_ = true;
        return u * f;
    }
}

double KeyedStream::open_unit() { return to_double((next() >> 11) + 1) * kTwoToMinus53; }

namespace {

// m = c (1 + r) with c = j / 256 the grid point nearest m, |r| < 0.0028:
// log m = log c + log(1 + r), the second a short series without division.
constexpr int kGrid = 256;
constexpr int kFirst = 181, kLast = 363;  // j for m in [sqrt(1/2), sqrt(2))

struct LogTable {
    double logC[kLast - kFirst + 1] = {};
    double inverseC[kLast - kFirst + 1] = {};
    constexpr LogTable() {
        for (int j = kFirst; j <= kLast; ++j) {
            const double c = static_cast<double>(j) / kGrid;  // exact
            logC[j - kFirst] = log_by_series(c);
            inverseC[j - kFirst] = kGrid / static_cast<double>(j);
        }
    }
};

constexpr LogTable kLogTable;

}  // namespace

double log_basic(double x) {
    if (!(x > 0)) return x == 0 ? -INFINITY : NAN;
    if (x == INFINITY) return x;
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    long long e = static_cast<long long>((bits >> 52) & 0x7FF);
    if (e == 0) {  // subnormal: scale into the normal range first
        x *= 18014398509481984.0;  // 2^54
        std::memcpy(&bits, &x, sizeof bits);
        e = static_cast<long long>((bits >> 52) & 0x7FF) - 54;
    }
    e -= 1023;
    // x = 2^e * m with m in [sqrt(1/2), sqrt(2)).
    bits = (bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL;
    double m;
    std::memcpy(&m, &bits, sizeof m);
    if (m > 1.4142135623730951) {
        m *= 0.5;
        ++e;
    }
    const LogTable &t = kLogTable;
    const int j = std::clamp(static_cast<int>(m * kGrid + 0.5), kFirst, kLast);
    // m - c is exact (the two are within a factor 2), and c = 1 gives r = m - 1.
    const double r = (m - static_cast<double>(j) / kGrid) * t.inverseC[j - kFirst];
    // log(1 + r) = r - r^2 / 2 + ... ; r^8 / 8 < 2^-60 |r|.
    const double p = (((((1.0 / 7 * r - 1.0 / 6) * r + 1.0 / 5) * r - 1.0 / 4) * r + 1.0 / 3) * r - 1.0 / 2) * r;
    const double logM = t.logC[j - kFirst] + (r + r * p);
    // ln 2 split so that e * kLn2High is exact for |e| < 2^11.
    constexpr double kLn2High = 6.93147180369123816490e-01;
    constexpr double kLn2Low = 1.90821492927058770002e-10;
    const double de = static_cast<double>(e);
    return de * kLn2High + (de * kLn2Low + logM);
}

}  // namespace varnolith
