// The tool's strict table reader: numbers bit for bit as strtod reads them,
// what counts as a number or a missing value, and a table read the same on
// any number of threads. The files users have are in tests/cli's case table.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "read/text_encoding.hpp"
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

// A NUL byte makes the text binary data wherever it lies: at the start, in
// the body past the first look (searched block by block), or after a series
// matrix's table; the first one is named. The reader tells which ranges it
// has gone over, each range of the body twice, so that a caller may let a
// mapping's pages go.
TEST(TextTable, NulBytesAnywhereAndTheRangesGoneOver) {
    const std::string table = mixed_table(6000, 40);
    const std::string matrix = "!Series_title\t\"x\"\n!series_matrix_table_begin\n" + table +
                               "!series_matrix_table_end\n" + std::string(70000, '!') + "\n";
    const std::size_t afterMatrix = matrix.size() - 100;
    const struct {
        const std::string &text;
        std::vector<std::size_t> nuls;
    } cases[] = {
        {table, {21}},
        {table, {table.size() * 7 / 10, table.size() / 2}},
        {table, {table.size() - 2}},
        {matrix, {afterMatrix}},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        for (const std::size_t at : c.nuls) text[at] = '\0';
        varnolith::TextTableOptions o;
        o.threads = 4;
        const varnolith::TextTableResult r = varnolith::read_text_table(text, o);
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_EQ(r.problems[0].kind, varnolith::TextTableProblem::Kind::Binary);
        const std::size_t first = *std::min_element(c.nuls.begin(), c.nuls.end());
        EXPECT_EQ(r.problems[0].text, "binary data (a NUL byte at offset " + std::to_string(first) + ")");
    }
    std::vector<int> times(table.size(), 0);
    std::mutex m;
    varnolith::TextTableOptions o;
    o.threads = 3;
    o.passedOver = [&](std::size_t begin, std::size_t end) {
        const std::lock_guard<std::mutex> lock(m);
        for (std::size_t i = begin; i < end; ++i) ++times[i];
    };
    ASSERT_EQ(varnolith::read_text_table(table, o).table.nRows(), 6000);
    const std::size_t body = table.find('\n') + 1;
    EXPECT_EQ(std::count(times.begin() + static_cast<std::ptrdiff_t>(body), times.end(), 2),
              static_cast<std::ptrdiff_t>(table.size() - body));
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

// Digits grouped by a thousands separator read as one number only in groups
// of exactly three, after a first group of one to three digits.
TEST(TextTable, ThousandsSeparatorsReadOnlyInGroupsOfThree) {
    struct Case {
        const char *field;
        char thousands;
        bool decimalComma;
        double value;  // NAN: refused
    };
    const std::vector<Case> cases = {
        {"1,234", ',', false, 1234}, {"-12,345,678", ',', false, -12345678}, {"1,234.5", ',', false, 1234.5},
        {"999", ',', false, 999}, {"0.25", ',', false, 0.25}, {"1,23", ',', false, NAN}, {"1,2345", ',', false, NAN},
        {"1234,567", ',', false, NAN}, {"0,123", ',', false, NAN}, {",123", ',', false, NAN}, {"1,,234", ',', false, NAN},
        {"1,234,", ',', false, NAN}, {"1,234.", ',', false, NAN}, {"1.234,5", '.', true, 1234.5},
        {"12.345.678", '.', true, 12345678}, {"4,5", '.', true, 4.5}, {"1.23", '.', true, NAN},
        {"1.234.5", '.', true, NAN},
    };
    for (const auto &c : cases) {
        varnolith::TextTableOptions o;
        o.thousands = c.thousands;
        o.decimalComma = c.decimalComma;
        const std::string text = std::string("id\tS1\tS2\ng1\t") + c.field + "\t1\n";
        const varnolith::TextTableResult r = varnolith::read_text_table(text, o);
        if (std::isnan(c.value)) {
            EXPECT_EQ(r.count(varnolith::TextTableProblem::Kind::NotANumber), 1) << c.field;
            continue;
        }
        ASSERT_TRUE(r.problems.empty()) << c.field;
        EXPECT_EQ(r.table.values[0], c.value) << c.field;
    }
}

// Infinite values and numbers beyond the double range are refused on the
// fast path and the general one (a quoted line takes the general one).
TEST(TextTable, ValuesThatNoDoubleHoldsAreRefused) {
    using Kind = varnolith::TextTableProblem::Kind;
    struct Case {
        const char *field;
        Kind kind;
        int found;  // OutOfRange: 1 too large, -1 too small
    };
    const std::vector<Case> cases = {{"inf", Kind::Infinite, 0},    {"-Infinity", Kind::Infinite, 0},
                                     {"+INF", Kind::Infinite, 0},   {"1e400", Kind::OutOfRange, 1},
                                     {"-2e308", Kind::OutOfRange, 1}, {"1e-400", Kind::OutOfRange, -1},
                                     {"-0.5e-330", Kind::OutOfRange, -1}};
    for (const auto &c : cases)
        for (const std::string name : {"g1", "\"g1\""}) {
            const std::string text = "id\tS1\tS2\n" + name + "\t1\t" + c.field + "\n";
            const varnolith::TextTableResult r = varnolith::read_text_table(text);
            ASSERT_EQ(r.problems.size(), 1u) << c.field << " " << name;
            EXPECT_EQ(r.problems[0].kind, c.kind) << c.field;
            EXPECT_EQ(r.problems[0].found, c.found) << c.field;
            EXPECT_EQ(r.problems[0].column, 3) << c.field;
            EXPECT_EQ(r.problems[0].text, c.field);
        }
    // Zeros and the subnormal doubles are read.
    const varnolith::TextTableResult r =
        varnolith::read_text_table("id\tS1\tS2\tS3\tS4\ng1\t0\t-0.000e-999\t4.9e-324\t1e-315\n");
    ASSERT_TRUE(r.problems.empty());
    EXPECT_TRUE(vt::same_bits(r.table.values, std::vector<double>{0.0, -0.0, 4.9e-324, 1e-315}));
}

// UTF-16 with its mark reads as the same text in UTF-8; lone CRs become line
// ends; a damaged UTF-16 text says where.
TEST(TextEncoding, Utf16AndLoneCarriageReturns) {
    struct Case {
        std::string bytes;
        std::string text;     // as read; ignored when a problem is expected
        std::string problem;  // the start of the problem, "" for none
    };
    const std::vector<Case> cases = {
        {"id\tS\ng\t1\n", "id\tS\ng\t1\n", ""},
        {"id,S\rg,1\r", "id,S\ng,1\n", ""},
        {"id,S\r\ng,1\r\n", "id,S\r\ng,1\r\n", ""},
        {std::string("\xFF\xFEi\0d\0\t\0\xB1\x03\r\0\n\0", 14), "id\t\xCE\xB1\r\n", ""},
        {std::string("\xFE\xFF\0i\0d\xD8\x3D\xDE\x00", 10), "id\xF0\x9F\x98\x80", ""},
        {std::string("\xFF\xFEi\0d\0\r\0g\0", 10), "id\ng", ""},
        {std::string("\xFF\xFEi\0d", 5), "", "it ends in half a character"},
        {std::string("\xFF\xFEi\0\x00\xDC" "d\0", 8), "", "a surrogate without its partner at byte 4"},
    };
    for (const auto &c : cases) {
        const varnolith::DecodedText d = varnolith::decode_text(c.bytes);
        if (!c.problem.empty()) {
            EXPECT_TRUE(d.problem.starts_with(c.problem)) << d.problem;
            continue;
        }
        EXPECT_TRUE(d.problem.empty()) << d.problem;
        EXPECT_EQ(d.text(c.bytes), c.text);
    }
}

// Leaving columns out and transposing count the rows' facts anew: the
// missing values and the constant rows follow the table that remains.
TEST(TextTable, LeavingOutColumnsAndTransposingCountTheRowsAnew) {
    varnolith::TextTableResult r = varnolith::read_text_table("id\tA\tB\tC\ng1\t1\tNA\t1\ng2\t2\t\t3\ng3\t4\tNA\t5\n");
    ASSERT_TRUE(r.problems.empty());
    EXPECT_EQ(r.facts.missing, 3);
    EXPECT_EQ(r.facts.constantRows, 0);
    varnolith::leave_out_columns(r, {1});
    EXPECT_EQ(r.table.header, (std::vector<std::string>{"id", "A", "C"}));
    EXPECT_EQ(r.table.values, (std::vector<double>{1, 1, 2, 3, 4, 5}));
    EXPECT_EQ(r.facts.missing, 0);
    EXPECT_EQ(r.facts.rowsWithMissing, 0);
    EXPECT_EQ(r.facts.markersSeen, 0u);
    EXPECT_EQ(r.facts.constantRows, 1);
    varnolith::transpose_table(r);
    EXPECT_EQ(r.table.header, (std::vector<std::string>{"id", "g1", "g2", "g3"}));
    EXPECT_EQ(r.table.rowNames, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(r.table.values, (std::vector<double>{1, 2, 4, 1, 3, 5}));
    EXPECT_EQ(r.facts.constantRows, 0);
    EXPECT_FALSE(r.facts.numericNames);
}

// The paths these tables take (annotation columns skipped, a semicolon table
// read again with decimal points, quoted fields one space apart) read the
// same on any number of threads.
TEST(TextTable, OtherLayoutsReadTheSameOnAnyNumberOfThreads) {
    std::string featureCounts = "Geneid\tChr\tStart\tEnd\tStrand\tLength\ta\tb\n";
    std::string semicolon = "id;S1;S2\n", spaces = "\"S1\" \"S2\"\n";
    char line[160];
    for (int g = 0; g < 30000; ++g) {
        std::snprintf(line, sizeof line, "g%d\tchr1\t%d\t%d\t+\t%d\t%d\t%d\n", g, g, g + 9, 10, g % 7, g % 11);
        featureCounts += line;
        std::snprintf(line, sizeof line, "g%d;%d.5;%d\n", g, g % 13, g % 5);
        semicolon += line;
        std::snprintf(line, sizeof line, "\"g%d\" %d.25 %d\n", g, g % 17, g % 3);
        spaces += line;
    }
    for (const std::string *text : {&featureCounts, &semicolon, &spaces}) {
        varnolith::TextTableOptions o;
        const varnolith::TextTableResult one = varnolith::read_text_table(*text, o);
        ASSERT_TRUE(one.problems.empty());
        ASSERT_EQ(one.table.nRows(), 30000);
        ASSERT_EQ(one.table.nCols, 2);
        o.threads = 6;
        const varnolith::TextTableResult many = varnolith::read_text_table(*text, o);
        EXPECT_EQ(many.table.rowNames, one.table.rowNames);
        EXPECT_TRUE(vt::same_bits(many.table.values, one.table.values));
        EXPECT_EQ(many.facts.decimalComma, one.facts.decimalComma);
    }
    EXPECT_EQ(varnolith::read_text_table(semicolon).table.values[1 * 2], 1.5);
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
