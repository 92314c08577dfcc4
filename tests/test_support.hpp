// Helpers shared by the test programs: comparisons by the bits, the test
// tables, scratch folders, whole-file reads and capturing what a call writes
// to the standard error stream.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/console.hpp"
#include "kernels/dispatch.hpp"

namespace vt {

// Uniform values in [0, 1) from a 64-bit linear congruential state: the test
// tables' own fixed-seed source, independent of the run's generator.
class Uniform {
public:
    explicit Uniform(std::uint64_t state) : s_(state) {}
    double operator()() {
        s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s_ >> 11) / 9007199254740992.0;
    }

private:
    std::uint64_t s_;
};

// ---- Comparisons by the bits -----------------------------------------------
// The kernels, the threads and the reader promise the very bits: -0 is not
// +0 here, and a NaN equals only a NaN of the same payload.

inline std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }
inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

inline bool same_bits(double a, double b) { return bits(a) == bits(b); }
inline bool same_bits(float a, float b) { return bits(a) == bits(b); }
inline bool same_bits(std::span<const double> a, std::span<const double> b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) { return same_bits(x, y); });
}

// ---- Test tables -----------------------------------------------------------
// The random tables draw from a Uniform of a fixed seed, value after value
// row by row: their arguments fix them, and tests rely on what they hold.

using Rows = std::vector<std::vector<double>>;

// What a table's values are; each generator names the kinds it makes.
enum class Kind {
    noise,          // uniform values
    smallIntegers,  // a few levels: many equal and zero distances, tied ranks
    undefined,      // noise with NaN values and constant rows: undefined distances
    planted,        // groups of co-expressed genes among noise
    multiples,      // multiples of one profile
    nearCopies,     // copies of a few profiles that differ in the last bits
};

// nGenes rows of nSamples values, value() called once for each in order.
template <class F>
Rows rows_of(int nGenes, int nSamples, F &&value) {
    Rows rows(static_cast<std::size_t>(nGenes));
    for (auto &row : rows)
        for (int c = 0; c < nSamples; ++c) row.push_back(value());
    return rows;
}

// One draw per value: noise uniform over [-spread, spread), small integers
// from 0 to levels - 1 (undefined draws noise, for the caller to spoil).
struct Draw {
    double spread;
    int levels;
};

inline Rows random_rows(int nGenes, int nSamples, Kind kind, Draw draw, Uniform &next) {
    return rows_of(nGenes, nSamples, [&] {
        return kind == Kind::smallIntegers ? std::floor(next() * draw.levels) : next() * (2 * draw.spread) - draw.spread;
    });
}

// Undefined distances spread through a table: from row `first`, every
// `step`-th row gets one NaN value if its index is odd (in `column`, or in
// column g % nSamples when that is negative) and is made constant if even.
struct Scattered {
    int first, step;
    double constant;
    int column = -1;
};

inline void scatter_undefined(Rows &rows, const Scattered &s) {
    for (std::size_t g = static_cast<std::size_t>(s.first); g < rows.size(); g += static_cast<std::size_t>(s.step)) {
        auto &row = rows[g];
        if (g % 2) row[s.column < 0 ? g % row.size() : static_cast<std::size_t>(s.column)] = NAN;
        else row.assign(row.size(), s.constant);
    }
}

// Noise over [-10, 10), integers 0 to 3 (many equal and zero distances), or
// (undefined) noise with a row of NaN, a row with one NaN and a constant
// last row.
inline Rows noise_table(int nGenes, int nSamples, Kind kind, std::uint64_t seed) {
    Uniform next(seed * 0x9E3779B97F4A7C15ULL + 7);
    Rows rows = random_rows(nGenes, nSamples, kind, {10, 4}, next);
    if (kind == Kind::undefined && nGenes >= 3) {
        for (double &v : rows[1]) v = NAN;
        rows[2][static_cast<std::size_t>(nSamples / 2)] = NAN;
        for (double &v : rows[static_cast<std::size_t>(nGenes - 1)]) v = 1.5;
    }
    return rows;
}

// Noise over [-4, 4), integers 0 to 2, or (undefined) noise with a NaN value
// or a constant row in every ninth row and a last row of NaN.
inline Rows scattered_table(int nGenes, int nSamples, Kind kind, std::uint64_t seed) {
    Uniform next(seed);
    Rows rows = random_rows(nGenes, nSamples, kind, {4, 3}, next);
    if (kind == Kind::undefined) {
        scatter_undefined(rows, {1, 9, 1.25});
        rows.back().assign(static_cast<std::size_t>(nSamples), NAN);
    }
    return rows;
}

// Rows that push a single-precision bound: near-copies of one profile
// (distances that differ in the last bits), copies that float32 cannot tell
// apart, a large common offset (euclidean cancellation), integers (ties,
// equal distances), a constant row, a row of NaN, one NaN value, and rows
// far outside the float32 range; the rest random.
inline Rows adversarial_table(int nGenes, int nSamples, std::uint64_t seed) {
    Uniform next(seed * 0x9E3779B97F4A7C15ULL + 3);
    std::vector<double> base;
    for (int s = 0; s < nSamples; ++s) base.push_back(next() * 2 - 1);
    Rows rows(static_cast<std::size_t>(nGenes));
    for (int g = 0; g < nGenes; ++g) {
        auto &row = rows[static_cast<std::size_t>(g)];
        for (int s = 0; s < nSamples; ++s) {
            const double b = base[static_cast<std::size_t>(s)];
            switch (g % 9) {
            case 0: row.push_back(b + (next() - 0.5) * 1e-3); break;
            case 1: row.push_back(b + (next() - 0.5) * 1e-9); break;
            case 2: row.push_back(b * (1 + 0x1p-30 * (g % 5))); break;
            case 3: row.push_back(1e4 + b + (next() - 0.5) * 1e-2); break;
            case 4: row.push_back(std::floor(next() * 3)); break;
            case 5: row.push_back(-b + (next() - 0.5) * 1e-6); break;
            default: row.push_back(next() * 20 - 10); break;
            }
        }
    }
    if (nGenes > 12) {
        for (double &v : rows[7]) v = 2.5;
        for (double &v : rows[8]) v = NAN;
        rows[10][static_cast<std::size_t>(nSamples - 1)] = NAN;
        for (double &v : rows[11]) v *= 1e200;
        for (double &v : rows[12]) v *= 1e-200;
    }
    return rows;
}

// Six random profiles behind every kind, the seed taken from the shape:
// planted, groups of co-expressed genes among noise (values on a 1/64
// grid); smallIntegers (many equal distances, so the order of offers
// decides); undefined, planted with NaN values and constant rows;
// multiples of one profile (equal ranks and Pearson distances rounded to
// either side of 0, so that spgm gives -0 and +0); nearCopies, copies of the
// profiles that differ in the last bits among noise (distances nearly equal
// and far below the single-precision resolution).
inline Rows profile_table(int nGenes, int nSamples, Kind kind) {
    Uniform next(0x5DEECE66DULL * static_cast<std::uint64_t>(nGenes + 31 * nSamples));
    const Rows profiles = rows_of(6, nSamples, [&] { return next() * 4 - 2; });
    Rows rows(static_cast<std::size_t>(nGenes));
    for (int g = 0; g < nGenes; ++g) {
        const double scale = kind == Kind::multiples ? 0.1 + 9.9 * next() : 1.0;
        for (int c = 0; c < nSamples; ++c) {
            double v;
            if (kind == Kind::multiples) {
                const double profile[] = {0.3, 1.7, 2.2, 5.1};
                rows[static_cast<std::size_t>(g)].push_back(scale * profile[c % 4]);
                continue;
            }
            if (kind == Kind::nearCopies && g % 3 == 0) {
                rows[static_cast<std::size_t>(g)].push_back(
                    profiles[static_cast<std::size_t>(g / 3 % 6)][static_cast<std::size_t>(c)] * (1 + 0x1p-40 * (g % 7)) +
                    1e-9 * next());
                continue;
            }
            if (kind == Kind::smallIntegers) v = std::floor(next() * 3);
            else if (g % 5 == 0) v = profiles[static_cast<std::size_t>(g / 5 % 6)][static_cast<std::size_t>(c)] + 0.1 * next();
            else v = 4 * next() - 2;
            rows[static_cast<std::size_t>(g)].push_back(std::round(v * 64) / 64);
        }
    }
    if (kind == Kind::undefined) scatter_undefined(rows, {3, 17, 0.25});
    return rows;
}

// Noise over [-4, 4) with about one value in ten at 1.0 (ties), row 7
// constant and one NaN in row 0 (undefined distances); a value at 1.0 takes
// one draw, any other two.
inline Rows tied_table(int nGenes, int nSamples, std::uint64_t seed) {
    Uniform next(seed);
    Rows rows = rows_of(nGenes, nSamples, [&] { return next() < 0.1 ? 1.0 : next() * 8 - 4; });
    rows[7].assign(static_cast<std::size_t>(nSamples), 2.5);
    rows[0][3] = NAN;
    return rows;
}

// A table with gene names, as the run and the C entries take it.
struct Matrix {
    Rows rows;
    std::vector<std::string> names;

    int nGenes() const { return static_cast<int>(rows.size()); }
    int nSamples() const { return rows.empty() ? 0 : static_cast<int>(rows[0].size()); }
    void add(std::vector<double> row, std::string name = {}) {
        if (name.empty()) name = 'g' + std::to_string(rows.size() + 1);
        rows.push_back(std::move(row));
        names.push_back(std::move(name));
    }
};

// A table of noise genes with a few planted groups of co-expressed genes:
// the first groups * groupSize genes, groupSize to a group.
inline Matrix planted_table(int nGenes, int nSamples, int groups, int groupSize, std::uint32_t seed) {
    Matrix m;
    Uniform uniform(seed * 2654435761ULL + 1);
    const Rows profiles = rows_of(groups, nSamples, [&] { return uniform() * 4 - 2; });
    for (int g = 0; g < nGenes; ++g) {
        std::vector<double> row;
        const int group = g / groupSize;
        for (int j = 0; j < nSamples; ++j) {
            const double noise = uniform() - 0.5;
            // Round to a multiple of 1/1024 so that sums are exact in any order.
            const double v = group < groups ? profiles[static_cast<std::size_t>(group)][static_cast<std::size_t>(j)] + 0.2 * noise
                                            : 3 * noise;
            row.push_back(static_cast<double>(static_cast<long long>(v * 1024)) / 1024);
        }
        m.add(row);
    }
    return m;
}

inline Matrix constant_table(int nGenes, int nSamples, double value) {
    Matrix m;
    for (int g = 0; g < nGenes; ++g) m.add(std::vector<double>(static_cast<std::size_t>(nSamples), value));
    return m;
}

// nGenes copies of one profile: every distance 0.
inline Matrix same_profile_table(int nGenes) {
    Matrix m;
    for (int g = 0; g < nGenes; ++g) m.add({0.5, -1.25, 2, 0.75, -3});
    return m;
}

// ---- Instruction sets, files and the console -------------------------------

// f(set) once for every instruction set this processor has, with every
// kernel family held to it; the dispatch's own choice comes back after.
template <class F>
void for_each_instruction_set(F &&f) {
    struct Restore {
        ~Restore() { varnolith::force_instruction_set(std::nullopt); }
    } restore;
    for (const varnolith::InstructionSet set : varnolith::kInstructionSets) {
        if (!varnolith::processor_has(set)) continue;
        varnolith::force_instruction_set(set);
        f(set);
    }
}

inline std::filesystem::path fresh_dir(const std::string &name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("varnolith-test-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string read_text(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Console text kept in memory, which no file-size limit reaches.
struct TextSink final : varnolith::ConsoleSink {
    std::string text;
    void write(std::string_view t) override { text += t; }
};

// Everything written to `stream` so far, read back from its start; the
// stream is closed.
inline std::string drain_and_close(std::FILE *stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) out.append(buffer, n);
    std::fclose(stream);
    return out;
}

// Runs f with file descriptor 2 sent to a temporary file, and returns what
// was written there.
template <class F>
std::string capture_stderr(F &&f) {
    std::fflush(stderr);
    std::FILE *tmp = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(tmp), 2);
    f();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fseek(tmp, 0, SEEK_END);
    const long n = std::ftell(tmp);
    std::rewind(tmp);
    std::string out(static_cast<std::size_t>(n), '\0');
    if (n > 0 && std::fread(out.data(), 1, out.size(), tmp) != out.size()) out.clear();
    std::fclose(tmp);
    return out;
}

inline void free_table(int nRows, int nCols, char **rowNames, char **header, double **values) {
    for (int i = 0; i < nRows; ++i) {
        std::free(rowNames[i]);
        std::free(values[i]);
    }
    for (int i = 0; i <= nCols; ++i) std::free(header[i]);
    std::free(rowNames);
    std::free(header);
    std::free(values);
}

// Rows are handed to the run, which releases them: only the rest is ours.
inline void free_names_and_header(int nRows, int nCols, char **rowNames, char **header,
                                  double **values) {
    for (int i = 0; i < nRows; ++i) std::free(rowNames[i]);
    for (int i = 0; i <= nCols; ++i) std::free(header[i]);
    std::free(rowNames);
    std::free(header);
    std::free(values);
}

}  // namespace vt
