// Normal, Gamma and Beta draws from a keyed stream, exact in distribution
// and independent of the maths library: + - * / sqrt, integer arithmetic and
// log_basic, with tables worked out at compile time by the same operations,
// compiled without contraction, so that every machine, compiler and
// instruction set draws the same bits.
#pragma once

#include <cstdint>
#include <span>

#include "random/keyed_stream.hpp"

namespace varnolith {

// A standard normal by the ziggurat: one 64-bit draw and a table lookup
// nearly every time.
double ziggurat_normal(KeyedStream &stream);

// e^x for x <= 0 within an ulp or so, from + - * / and the bits of the
// result: the same bits on every machine. Below -708 it gives 0.
double exp_basic(double x);

// What a Gamma(shape) draw needs, worked out once: below kSmallShape the
// draw is -log U, from it on Marsaglia and Tsang's rejection with these d, c
// and squeeze.
struct GammaConstants {
    static constexpr long long kSmallShape = 2;
    long long shape = 1;
    double d = 0.0, c = 0.0, squeeze = 0.0;
};

// Gamma(shape) for a whole shape >= 1, its constants worked out once.
class GammaDraw {
public:
    explicit GammaDraw(long long shape);
    double operator()(KeyedStream &stream) const;
    const GammaConstants &constants() const { return g_; }

private:
    GammaConstants g_;
};

// B ~ Beta(a, b) as X / (X + Y), X ~ Gamma(a), Y ~ Gamma(b), for whole a,
// b >= 1.
class BetaDraw {
public:
    BetaDraw(long long a, long long b) : x_(a), y_(b) {}
    double operator()(KeyedStream &stream) const;
    // out.size() draws, the same as that many calls on the stream, its
    // words read ahead in blocks: the stream ends past the words read ahead.
    void fill(KeyedStream &stream, std::span<double> out) const;
    const GammaConstants &first() const { return x_.constants(); }
    const GammaConstants &second() const { return y_.constants(); }

private:
    GammaDraw x_, y_;
};

// For the vector kernels that draw many streams at once (kernels/
// beta_draws.hpp), which must give these draws bit for bit.
namespace beta_detail {

// A Gamma draw from the stream at `state` (KeyedStream::state()), which it
// moves past the words it reads: what a lane whose quick path fails asks.
double gamma_from_state(std::uint64_t &state, const GammaConstants &g);

// The ziggurat's tables: a draw's layer i (its low 8 bits) turns its top 53
// bits into x = bits * width[i], a normal's magnitude at once when x <
// edge[i + 1]. width has 256 entries, edge 257.
struct ZigguratTables {
    const double *width;
    const double *edge;
};
ZigguratTables ziggurat_tables();

}  // namespace beta_detail

}  // namespace varnolith
