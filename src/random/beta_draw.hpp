// Normal, Gamma and Beta draws from a keyed stream, exact in distribution
// and independent of the maths library: + - * / sqrt, integer arithmetic and
// log_basic, with tables worked out at compile time by the same operations,
// compiled without contraction, so that every machine, compiler and
// instruction set draws the same bits.
#pragma once

#include <span>

#include "random/keyed_stream.hpp"

namespace varnolith {

// A standard normal by the ziggurat: one 64-bit draw and a table lookup
// nearly every time.
double ziggurat_normal(KeyedStream &stream);

// e^x for x <= 0 within an ulp or so, from + - * / and the bits of the
// result: the same bits on every machine. Below -708 it gives 0.
double exp_basic(double x);

// Gamma(shape) for a whole shape >= 1, its constants worked out once.
class GammaDraw {
public:
    explicit GammaDraw(long long shape);
    double operator()(KeyedStream &stream) const;

private:
    friend class BetaDraw;
    long long shape_;
    double d_ = 0.0, c_ = 0.0, squeeze_ = 0.0;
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

private:
    GammaDraw x_, y_;
};

}  // namespace varnolith
