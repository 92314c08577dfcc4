// The tool's strict table reader: numbers bit for bit as strtod reads them,
// what counts as a number or a missing value, and a table read the same on
// any number of threads. The files users have are in tests/cli's case table.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "read/text_table.hpp"
#include "prepare/value_transforms.hpp"
#include "test_support.hpp"

namespace {

using varnolith::FieldValue;
using varnolith::parse_field;

struct FieldCase {
    const char *text;
    FieldValue kind;
    bool decimalComma = false;
};

TEST(TextTableFields, NumbersMissingValuesAndTheRest) {
    const std::vector<FieldCase> cases = {
        {"1.5", FieldValue::Number}, {"-3e2", FieldValue::Number}, {"+7", FieldValue::Number},
        {".5", FieldValue::Number}, {"5.", FieldValue::Number}, {"1E-5", FieldValue::Number},
        {"inf", FieldValue::Number}, {"-Infinity", FieldValue::Number}, {"+INF", FieldValue::Number},
        {"1e400", FieldValue::Number}, {"4.9e-324", FieldValue::Number}, {"1e-400", FieldValue::Number},
        {"", FieldValue::Missing}, {"NA", FieldValue::Missing}, {"NaN", FieldValue::Missing},
        {"nan", FieldValue::Missing}, {"null", FieldValue::Missing}, {"#N/A", FieldValue::Missing},
        {"-1.#IND", FieldValue::Missing},
        {"12abc", FieldValue::Bad}, {"3.1.4", FieldValue::Bad}, {"7,59", FieldValue::Bad},
        {"0x1A", FieldValue::Bad}, {"0x1p3", FieldValue::Bad}, {"1e", FieldValue::Bad}, {"+-1", FieldValue::Bad},
        {"--1", FieldValue::Bad}, {"nan(1)", FieldValue::Bad}, {"na", FieldValue::Bad}, {"-", FieldValue::Bad},
        {"e5", FieldValue::Bad}, {"1 2", FieldValue::Bad},
        {"7,59", FieldValue::Number, true}, {"-0,125", FieldValue::Number, true}, {"12", FieldValue::Number, true},
        {"7.59", FieldValue::Bad, true}, {"1.234,5", FieldValue::Bad, true}, {"NA", FieldValue::Missing, true},
    };
    for (const auto &c : cases) {
        double v = 0;
        int marker = -1;
        EXPECT_EQ(parse_field(c.text, c.decimalComma, &v, &marker), c.kind) << "'" << c.text << "'";
        if (c.kind != FieldValue::Number) continue;
        std::string plain = c.text;
        if (c.decimalComma)
            for (char &ch : plain)
                if (ch == ',') ch = '.';
        EXPECT_TRUE(vt::same_bits(v, std::strtod(plain.c_str(), nullptr))) << c.text;
    }
}

// Decimal texts of every length and exponent, against strtod bit for bit.
TEST(TextTableFields, EveryNumberIsStrtodsBitForBit) {
    vt::Uniform u(20261222);
    const auto digit = [&] { return static_cast<char>('0' + static_cast<int>(u() * 10)); };
    char buffer[64];
    for (int i = 0; i < 200000; ++i) {
        std::string s;
        if (u() < 0.3) s += '-';
        const int before = static_cast<int>(u() * 20), after = static_cast<int>(u() * 20);
        for (int d = 0; d < before; ++d) s += digit();
        if (after > 0 || before == 0) s += '.';
        for (int d = 0; d < after || (before == 0 && d == 0); ++d) s += digit();
        if (u() < 0.4) {
            std::snprintf(buffer, sizeof buffer, "e%d", static_cast<int>(u() * 700) - 350);
            s += buffer;
        }
        double v = 0;
        ASSERT_EQ(parse_field(s, false, &v, nullptr), FieldValue::Number) << s;
        ASSERT_TRUE(vt::same_bits(v, std::strtod(s.c_str(), nullptr))) << s;
    }
    // Values printed by %.17g read back exactly, as strtod reads them.
    for (int i = 0; i < 20000; ++i) {
        const double x = (u() - 0.5) * std::pow(10.0, static_cast<int>(u() * 40) - 20);
        std::snprintf(buffer, sizeof buffer, "%.17g", x);
        double v = 0;
        ASSERT_EQ(parse_field(buffer, false, &v, nullptr), FieldValue::Number) << buffer;
        ASSERT_TRUE(vt::same_bits(v, x)) << buffer;
    }
}

// A table large enough for many blocks, with the lines that leave the fast
// path (quotes, blanks, missing values, blank lines) scattered through it.
std::string mixed_table(int rows, int cols) {
    vt::Uniform u(7);
    std::string s = "id";
    for (int c = 0; c < cols; ++c) s += "\tS" + std::to_string(c);
    s += '\n';
    char buffer[64];
    for (int r = 0; r < rows; ++r) {
        s += r % 97 == 0 ? "\"g" + std::to_string(r) + "\"" : "g" + std::to_string(r);
        for (int c = 0; c < cols; ++c) {
            s += '\t';
            const double p = u();
            if (p < 0.002) s += "NA";
            else if (p < 0.003) s += "";
            else if (p < 0.004) s += " 1.25 ";
            else {
                std::snprintf(buffer, sizeof buffer, "%.15g", (u() - 0.3) * 20);
                s += buffer;
            }
        }
        s += r % 501 == 0 ? "\r\n" : "\n";
        if (r % 1000 == 999) s += '\n';
    }
    return s;
}

TEST(TextTable, ReadsTheSameOnAnyNumberOfThreads) {
    const std::string text = mixed_table(6000, 40);
    varnolith::TextTableOptions o;
    const varnolith::TextTableResult one = varnolith::read_text_table(text, o);
    ASSERT_TRUE(one.problems.empty());
    ASSERT_EQ(one.table.nRows(), 6000);
    ASSERT_EQ(one.table.nCols, 40);
    EXPECT_GT(one.facts.missing, 0);
    EXPECT_EQ(one.table.rowNames[97], "g97");
    for (const int threads : {2, 5, 16}) {
        o.threads = threads;
        const varnolith::TextTableResult many = varnolith::read_text_table(text, o);
        EXPECT_EQ(many.table.rowNames, one.table.rowNames) << threads;
        ASSERT_EQ(many.table.values.size(), one.table.values.size());
        EXPECT_TRUE(vt::same_bits(many.table.values, one.table.values)) << threads;
        EXPECT_EQ(many.facts.missing, one.facts.missing);
        EXPECT_EQ(many.facts.rowsWithMissing, one.facts.rowsWithMissing);
    }
}

// Problems far apart in a long table: each found, in input order, the count
// complete beyond the few kept.
TEST(TextTable, ProblemsAcrossBlocksComeInInputOrder) {
    std::string text = mixed_table(8000, 20);
    std::vector<long> badLines;
    std::size_t pos = 0;
    long line = 1;
    for (long target : {1500L, 3000L, 4500L, 6000L, 7000L, 7500L, 7900L}) {
        while (line < target) {
            pos = text.find('\n', pos) + 1;
            ++line;
        }
        if (text.compare(pos, 1, "\n") == 0 || text.compare(pos, 2, "\r\n") == 0) continue;  // a blank line
        text.insert(text.find('\t', pos) + 1, "x");
        badLines.push_back(line);
    }
    varnolith::TextTableOptions o;
    o.threads = 4;
    const varnolith::TextTableResult r = varnolith::read_text_table(text, o);
    EXPECT_EQ(r.count(varnolith::TextTableProblem::Kind::NotANumber), static_cast<long>(badLines.size()));
    ASSERT_EQ(r.problems.size(), varnolith::kKeptProblems);
    for (std::size_t i = 0; i < r.problems.size(); ++i) EXPECT_EQ(r.problems[i].line, badLines[i]);
    EXPECT_EQ(r.table.nRows(), 0);
}

TEST(ValueTransforms, Log2PlusOneKeepsMissingValuesAndCountsTheImpossible) {
    std::vector<double> v = {0, 1, 3, 1023, NAN, -1, -2};
    EXPECT_EQ(varnolith::log2_plus_one(v), 2u);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 1.0);
    EXPECT_EQ(v[2], 2.0);
    EXPECT_EQ(v[3], 10.0);
    EXPECT_TRUE(std::isnan(v[4]));
    EXPECT_TRUE(std::isinf(v[5]));
    EXPECT_TRUE(std::isnan(v[6]));
}

}  // namespace
