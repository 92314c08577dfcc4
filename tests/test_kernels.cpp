// The block kernels give the bits of the plain pair distance, on every
// instruction-set path this processor can run, for every measure and shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "prepare/distances.hpp"
#include "kernels/exact_pairs.hpp"
#include "kernels/pair_kernels.hpp"
#include "kernels/screen_kernels.hpp"
#include "kernels/support_step.hpp"
#include "test_support.hpp"

namespace {

using namespace varnolith;

const Measure kMethods[] = {Measure::pearson, Measure::spearman, Measure::euclidean, Measure::spm,
                           Measure::spgm};

// Rows are handed to a kernel kMostRows, then one fewer, down to 1 at a time
// and again: one past the widest register tile of any path (twelve rows of
// the AVX-512 screen) and the largest first, so that even a table of 17
// genes runs every tile whole and its remainders.
constexpr int kMostRows = 13;
constexpr int next_take(int take) { return take > 1 ? take - 1 : kMostRows; }

// Every pair's distance from the kernel, rows taken a few at a time so that
// both the multi-row and the single-row code run, against run_distance.
// Returns the first pair that differs, or "".
std::string first_difference(Measure m, BlockKernel kernel, int nGenes, int nSamples, vt::Kind kind) {
    vt::Rows rows = vt::noise_table(nGenes, nSamples, kind, static_cast<std::uint64_t>(nSamples));
    std::vector<double *> pointers;
    for (auto &r : rows) pointers.push_back(r.data());
    const PreparedRows p = prepare_rows(m, pointers, nSamples);
    const PartnerPanels panels = make_panels(p);
    const std::size_t ld = static_cast<std::size_t>(panels.padded_genes());
    std::vector<double> out(kMostRows * ld);
    for (int first = 0, take = kMostRows; first < nGenes; first += take, take = next_take(take)) {
        const int nRows = std::min(take, nGenes - first);
        for (int b = 0; b < panels.nBlocks; ++b)
            kernel(panels, first, nRows, b, out.data() + static_cast<std::size_t>(b) * kBlockLanes, ld);
        for (int r = 0; r < nRows; ++r)
            for (int j = 0; j < nGenes; ++j) {
                const double want = dispatch_measure(m, [&](auto tag) {
                    return run_distance<decltype(tag)::value>(p, first + r, j);
                });
                const double got = out[static_cast<std::size_t>(r) * ld + static_cast<std::size_t>(j)];
                if (!vt::same_bits(got, want)) {
                    char text[128];
                    std::snprintf(text, sizeof text, "pair (%d, %d): %.17g instead of %.17g",
                                  first + r, j, got, want);
                    return text;
                }
            }
    }
    return "";
}

TEST(BlockKernels, BitIdenticalToThePlainDistanceOnEveryShape) {
    const vt::Kind kinds[] = {vt::Kind::smallIntegers, vt::Kind::noise, vt::Kind::undefined};
    vt::for_each_instruction_set([&](InstructionSet set) {
        for (const Measure m : kMethods)
            for (int nSamples = 1; nSamples <= 130; ++nSamples)
                for (const vt::Kind kind : kinds) {
                    // Gene counts around the block width: a partial last block.
                    const int nGenes = 13 + nSamples % 23;
                    const std::string diff = first_difference(m, block_kernel(m), nGenes, nSamples, kind);
                    ASSERT_EQ(diff, "") << instruction_set_name(set) << " " << measure_name(m) << " nSamples "
                                        << nSamples << " values " << static_cast<int>(kind);
                }
    });
}

}  // namespace

// ---- The single-precision screen -----------------------------------------

namespace screen_tests {

using namespace varnolith;

struct Prepared {
    vt::Rows rows;
    std::vector<double *> pointers;
    PreparedRows p;
    ScreenPanels screen;

    Prepared(Measure m, vt::Rows table, int nSamples) : rows(std::move(table)) {
        for (auto &r : rows) pointers.push_back(r.data());
        p = prepare_rows(m, pointers, nSamples);
        screen = make_screen(p);
    }
    double exact(int a, int b) const {
        return dispatch_measure(p.measure, [&](auto tag) { return run_distance<decltype(tag)::value>(p, a, b); });
    }
};

// Rows taken a few at a time, so that every register tile and its remainder
// run, against 1, 2 or 3 blocks at once (two side by side, then one alone),
// f(first, nRows, block, nBlocks).
template <class F>
void for_row_groups(const ScreenPanels &s, F &&f) {
    int call = 0;
    for (int first = 0, take = kMostRows; first < s.nGenes; first += take, take = next_take(take))
        for (int b = 0; b < s.nBlocks; ++call) {
            const int nBlocks = std::min(1 + call % 3, s.nBlocks - b);
            f(first, std::min(take, s.nGenes - first), b, nBlocks);
            b += nBlocks;
        }
}

// The values of every call of for_row_groups (or of one call of all rows,
// `oneCall`) against screen_value; "" or the first pair that differs.
std::string first_screen_difference(const ScreenPanels &s, bool oneCall) {
    const ScreenValuesKernel kernel = screen_values_kernel(s.measure);
    const std::size_t ld = 3 * kBlockLanes;
    std::string diff;
    auto check = [&](int first, int nRows, int block, int nBlocks) {
        std::vector<float> out(static_cast<std::size_t>(nRows) * ld, -1.0f);
        kernel(s, first, nRows, block, nBlocks, out.data(), ld);
        for (int r = 0; r < nRows && diff.empty(); ++r)
            for (int l = 0; l < nBlocks * kBlockLanes && block * kBlockLanes + l < s.nGenes; ++l) {
                const float want = screen_value(s, first + r, block * kBlockLanes + l);
                const float got = out[static_cast<std::size_t>(r) * ld + static_cast<std::size_t>(l)];
                if (vt::bits(got) != vt::bits(want)) {
                    diff = "pair " + std::to_string(first + r) + "," + std::to_string(block * kBlockLanes + l) + ": " +
                           std::to_string(got) + " instead of " + std::to_string(want);
                    break;
                }
            }
    };
    if (oneCall) {
        for (int b = 0; b < s.nBlocks && diff.empty(); b += 3) check(0, s.nGenes, b, std::min(3, s.nBlocks - b));
    } else {
        for_row_groups(s, [&](int first, int nRows, int block, int nBlocks) {
            if (diff.empty()) check(first, nRows, block, nBlocks);
        });
    }
    return diff;
}

TEST(ScreenKernels, ValuesEqualThePlainFloatLoopBitForBit) {
    vt::for_each_instruction_set([&](InstructionSet set) {
        for (const Measure m : kMethods)
            for (int nSamples = 2; nSamples <= 70; nSamples += 1 + nSamples / 8) {
                const int nGenes = 15 + nSamples % 21;
                Prepared t(m, vt::adversarial_table(nGenes, nSamples, static_cast<std::uint64_t>(nSamples)), nSamples);
                ASSERT_EQ(first_screen_difference(t.screen, false), "")
                    << instruction_set_name(set) << " " << measure_name(m) << " m " << nSamples;
            }
    });
}

// Past 256 samples the sums run in chunks of samples, carried between them,
// and a call of more than 64 rows in pieces: around the chunk's edge, over
// two chunks and a part, with every row in one call and in small groups.
TEST(ScreenKernels, LongRowsRunInChunksWithTheSameBits) {
    vt::for_each_instruction_set([&](InstructionSet set) {
        for (const Measure m : kMethods)
            for (const int nSamples : {255, 256, 257, 600}) {
                const int nGenes = 70 + nSamples % 7;
                Prepared t(m, vt::adversarial_table(nGenes, nSamples, static_cast<std::uint64_t>(nSamples)), nSamples);
                for (const bool oneCall : {true, false})
                    ASSERT_EQ(first_screen_difference(t.screen, oneCall), "")
                        << instruction_set_name(set) << " " << measure_name(m) << " m " << nSamples << " one call "
                        << oneCall;
            }
    });
}

// The bound at its edge: with the threshold one step above the exact
// distance the screen must never clear the pair, and one step below it the
// upper cut must never clear it either. Then thresholds a little past the
// bound's width must clear nearly every pair, or the screen saves nothing.
TEST(ScreenKernels, TheBoundHoldsAtTheExactDistanceAndIsTight) {
    for (const Measure m : kMethods)
        for (const int nSamples : {2, 3, 5, 20, 64, 128, 300}) {
            const int nGenes = 60;
            for (std::uint64_t seed = 1; seed <= 3; ++seed) {
                Prepared t(m, vt::adversarial_table(nGenes, nSamples, seed), nSamples);
                const ScreenBound &bound = t.screen.bound;
                int finite = 0, cleared = 0;
                for (int a = 0; a < nGenes; ++a)
                    for (int b = 0; b < nGenes; ++b) {
                        if (a == b) continue;
                        const double d = t.exact(a, b);
                        const float v = screen_value(t.screen, a, b);
                        const double above = std::nextafter(d, INFINITY);
                        ASSERT_FALSE(v >= bound.lower_cut(above))
                            << measure_name(m) << " m " << nSamples << " pair " << a << "," << b << " d " << d
                            << " v " << v;
                        if (m == Measure::euclidean && std::isfinite(d)) {
                            ASSERT_FALSE(v <= bound.upper_cut(std::nextafter(d, -INFINITY)))
                                << "m " << nSamples << " pair " << a << "," << b << " d " << d;
                        }
                        if (!std::isfinite(d) || std::isnan(v)) continue;
                        ++finite;
                        // 1e-4 of the distance's scale, some ten times the
                        // bound at 300 samples; spgm's screen resolves the
                        // square of the distance, the product of its parts,
                        // which reaches 4.
                        const double below = m == Measure::spgm ? std::sqrt(std::max(0.0, d * d - 4e-4))
                                             : m == Measure::euclidean ? d - 1e-4 * std::max(d, 1.0)
                                                                      : d - 1e-4;
                        cleared += v >= bound.lower_cut(below);
                    }
                EXPECT_GE(cleared, finite * 99 / 100) << measure_name(m) << " m " << nSamples;
            }
        }
}

// The need bits are exactly the screen's decision against the larger of the
// row's and the column's cut and the upper cut, from the kernel of one block
// and from the kernel of blocks side by side, whose bits of block b start at
// b * ldNeed (here past the rows, so that a write to the gap shows).
TEST(ScreenKernels, NeedBitsFollowTheCuts) {
    vt::for_each_instruction_set([&](InstructionSet set) {
        for (const Measure m : kMethods)
            for (const int nSamples : {2, 7, 20, 33, 300}) {
                const int nGenes = 45;
                Prepared t(m, vt::adversarial_table(nGenes, nSamples, 5), nSamples);
                vt::Uniform next(static_cast<std::uint64_t>(nSamples) + 11);
                constexpr std::size_t ldNeed = kMostRows + 3;
                std::vector<float> rowCut(kMostRows), colCut(3 * kBlockLanes);
                std::vector<std::uint16_t> need(3 * ldNeed);
                for (const bool blocks : {false, true})
                    for_row_groups(t.screen, [&](int first, int nRows, int b0, int nBlocks) {
                        // Cuts around the values themselves, so both answers occur.
                        for (int r = 0; r < nRows; ++r)
                            rowCut[static_cast<std::size_t>(r)] =
                                screen_value(t.screen, first + r, std::min(nGenes - 1, b0 * kBlockLanes + r));
                        for (float &c : colCut) c = static_cast<float>(next() < 0.3 ? -INFINITY : next());
                        const float up = m == Measure::euclidean ? static_cast<float>(next() * 200) : INFINITY;
                        std::fill(need.begin(), need.end(), std::uint16_t{0x5a5a});
                        if (blocks) {
                            screen_blocks_kernel(m)(t.screen, first, nRows, b0, nBlocks, rowCut.data(), colCut.data(),
                                                    up, need.data(), ldNeed);
                        } else {
                            for (int b = 0; b < nBlocks; ++b)
                                screen_kernel(m)(t.screen, first, nRows, b0 + b, rowCut.data(),
                                                 colCut.data() + b * kBlockLanes, up, need.data() + b * ldNeed);
                        }
                        for (int b = 0; b < nBlocks; ++b) {
                            for (std::size_t r = static_cast<std::size_t>(nRows); r < ldNeed; ++r)
                                ASSERT_EQ(need[b * ldNeed + r], 0x5a5a) << "written past the rows of block " << b;
                            for (int r = 0; r < nRows; ++r)
                                for (int l = 0; l < kBlockLanes && (b0 + b) * kBlockLanes + l < nGenes; ++l) {
                                    const int j = (b0 + b) * kBlockLanes + l;
                                    const float v = screen_value(t.screen, first + r, j);
                                    const float cut = std::max(rowCut[static_cast<std::size_t>(r)],
                                                               colCut[static_cast<std::size_t>(b * kBlockLanes + l)]);
                                    const bool want = !(v >= cut && v <= up);
                                    ASSERT_EQ((need[b * ldNeed + static_cast<std::size_t>(r)] >> l & 1u) != 0, want)
                                        << instruction_set_name(set) << " " << measure_name(m) << " m " << nSamples
                                        << (blocks ? " blocks" : " one block") << " pair " << first + r << "," << j;
                                }
                        }
                    });
            }
    });
}

// The exact sums of scattered pairs, on every path, against the plain sums
// by their bits (shapes around the four-sample step, pairs that share their
// first gene and pairs that do not), and the distances made from them
// against run_distance for every measure.
TEST(ExactPairs, BitIdenticalToThePlainLoops) {
    vt::for_each_instruction_set([&](InstructionSet set) {
    for (const Measure m : kMethods)
        for (int nSamples = 1; nSamples <= 40; nSamples += nSamples < 10 ? 1 : 7) {
            const int nGenes = 40;
            Prepared t(m, vt::adversarial_table(nGenes, nSamples, static_cast<std::uint64_t>(nSamples) + 2), nSamples);
            std::vector<int> a, b;
            std::vector<std::uint16_t> at;
            for (int q = 0; q < 61; ++q) {
                a.push_back(q < 24 ? 5 : (q * 7) % nGenes);  // a row's pairs first, then scattered ones
                b.push_back((q * 13 + 1) % nGenes);
                at.push_back(static_cast<std::uint16_t>(q));
            }
            std::vector<double> d(a.size());
            exact_pairs<Measure::pearson>(t.p, a.data(), b.data(), 0, d.data(), at.data());  // none: no access
            dispatch_measure(m, [&](auto tag) {
                exact_pairs<decltype(tag)::value>(t.p, a.data(), b.data(), static_cast<int>(a.size()), d.data(), at.data());
            });
            for (std::size_t q = 0; q < a.size(); ++q)
                ASSERT_EQ(vt::bits(d[q]), vt::bits(t.exact(a[q], b[q]))) << instruction_set_name(set) << " " << measure_name(m) << " m " << nSamples << " pair " << q;
            if (m != Measure::pearson && m != Measure::euclidean) continue;
            {
                const bool dot = m == Measure::pearson;
                for (std::size_t q0 = 0; q0 + kPairsAtOnce <= a.size(); q0 += kPairsAtOnce) {
                    const double *x[kPairsAtOnce], *y[kPairsAtOnce];
                    for (int q = 0; q < kPairsAtOnce; ++q) {
                        x[q] = t.p.rows[static_cast<std::size_t>(a[q0 + q])];
                        y[q] = t.p.rows[static_cast<std::size_t>(b[q0 + q])];
                    }
                    double out[kPairsAtOnce];
                    pair_sums(dot)(x, y, nSamples, out);
                    for (int q = 0; q < kPairsAtOnce; ++q) {
                        const double want = dot ? varnolith::dot(x[q], y[q], nSamples) : squared_difference(x[q], y[q], nSamples);
                        ASSERT_EQ(vt::bits(out[q]), vt::bits(want))
                            << instruction_set_name(set) << " " << measure_name(m) << " m " << nSamples;
                    }
                }
            }
        }
    });
}

}  // namespace screen_tests

namespace support_tests {

using namespace varnolith;

// The support's step gives the baseline's bits on every set, for block ends
// inside and at a vector's width, with lanes whose rows are left with no
// variation (+inf) and euclidean pairs whose left-out term outweighs the
// rest (clamped to 0).
TEST(SupportStep, EverySetGivesTheBaselinesBits) {
    constexpr int kSamples = 12;
    const double f = 12.0 / 11.0, scale = std::sqrt(f);
    std::uint64_t state = 99;
    const auto uniform = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    for (const bool euclidean : {false, true})
        for (const int lanes : {1, 5, 8, 9, 16}) {
            std::vector<std::int32_t> sample(lanes);
            std::vector<double> d(lanes), ss(lanes), fx(lanes), ssWithout(lanes), xs(lanes), y(kSamples);
            for (double &v : y) v = uniform() * 4 - 2;
            for (int l = 0; l < lanes; ++l) {
                sample[l] = static_cast<std::int32_t>(uniform() * kSamples);
                d[l] = uniform() * (euclidean ? 3.0 : 2.0);
                ss[l] = 0.5 + uniform() * 10;
                xs[l] = uniform() * 6 - 3;
                fx[l] = f * xs[l];
                // Every third lane's row rests on its one sample alone.
                ssWithout[l] = l % 3 == 2 ? 1e-14 * ss[l] : ss[l] - fx[l] * xs[l] * 0.01;
            }
            const SupportLanes block{sample.data(), ss.data(), fx.data(), ssWithout.data(), xs.data(), lanes};
            for (const double ssy : {3.0, f * y[sample[0]] * y[sample[0]]}) {
                std::vector<double> want(lanes), got(lanes);
                baseline_support_step(d.data(), block, {y.data(), ssy}, f, scale, euclidean, want.data());
                vt::for_each_instruction_set([&](InstructionSet set) {
                    std::fill(got.begin(), got.end(), -1.0);
                    support_step()(d.data(), block, {y.data(), ssy}, f, scale, euclidean, got.data());
                    EXPECT_TRUE(vt::same_bits(want, got))
                        << instruction_set_name(set) << (euclidean ? " euclidean, " : " pearson, ") << lanes
                        << " lanes";
                });
                if (!euclidean && lanes >= 3) {
                    EXPECT_TRUE(std::isinf(want[2])) << "a row with no variation left has no distance";
                }
            }
        }
}

}  // namespace support_tests
