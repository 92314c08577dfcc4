// The table reader, split, and read_file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "read/split.hpp"
#include "read/table_reader.hpp"
#include "test_support.hpp"
#include "varnolith.h"

namespace {

using varnolith::ReadProblem;

// A text, its set of delimiter characters and the tokens expected from it, in order.
struct SplitCase {
    std::string text, delimiters;
    std::vector<std::string> tokens;
};

TEST(Split, TokensAreMaximalRunsOutsideTheDelimiterSet) {
    // Runs of delimiters and delimiters at either end give no empty tokens. In the last case the
    // literal is broken after \xff because a hex escape takes in every hex digit that follows, and
    // b is one.
    const SplitCase cases[] = {
        {"a\tb", "\t", {"a", "b"}},
        {"\ta\t\tb\t", "\t", {"a", "b"}},
        {"abc", "\t", {"abc"}},
        {"", "\t", {}},
        {"\t\t", "\t", {}},
        {"a b\tc", "\t ", {"a", "b", "c"}},
        {"x,,y,", ",", {"x", "y"}},
        {"a\xff" "b", "\xff", {"a", "b"}},
    };
    for (const SplitCase &c : cases) {
        char **tokens = nullptr;
        const int n = split(&tokens, c.text.c_str(), c.delimiters.c_str());
        // The array is allocated even when there are no tokens, as for the empty text, so a caller
        // can free it without a special case.
        ASSERT_NE(tokens, nullptr);
        std::vector<std::string> got;
        // Each token is an allocation of its own, freed before the array that holds the pointers.
        for (int i = 0; i < n; ++i) {
            got.emplace_back(tokens[i]);
            std::free(tokens[i]);
        }
        std::free(tokens);
        EXPECT_EQ(got, c.tokens) << c.text;
    }
}

varnolith::ReadResult read_text_table(const std::string &text, varnolith::ReadOptions o = {}) {
    varnolith::StringLineSource source(text);
    return varnolith::read_table(source, o);
}

TEST(TableReader, ReadsHeaderNamesAndValues) {
    // The last row must read the same with and without a line end after it.
    for (const char *tail : {"\n", ""}) {
        const auto r = read_text_table(std::string("id\tS1\tS2\ng1\t1.5\t2\ng2\t-3e2\t0.25") + tail);
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.table.nCols, 2);
        // By default the line end stays on the last header label. The header has three entries for
        // two columns because the label above the gene names is kept but not counted.
        EXPECT_EQ(r.table.header, (std::vector<std::string>{"id", "S1", "S2\n"}));
        EXPECT_EQ(r.table.rowNames, (std::vector<std::string>{"g1", "g2"}));
        // Values lie row after row, so the two of g1 come before the two of g2.
        EXPECT_EQ(r.table.values, (std::vector<double>{1.5, 2, -300, 0.25}));
        EXPECT_TRUE(r.problems.empty());
    }
}

TEST(TableReader, FieldRules) {
    const auto r = read_text_table(
        "id\tS1\tS2\n"
        "g3\t\t4\t5\n"        // repeated tabs are one separator
        "g4\t1\t2\t3\t4\n"    // extra fields ignored
        "g5\t1.5abc\tabc\n"   // trailing text ignored; no number is NaN
        "g6\t 7\tNA\n"        // leading blank; NA is no number
        "\n"                  // an empty line is no row
        "g7\tinf\t-nan\n"
        "g8\t9\n"             // too few fields
        "\n");
    ASSERT_FALSE(r.error);
    // With two columns, sample c of row r is v[2 * r + c]: g7 is the fifth row, r = 4, and its
    // values are v[8] and v[9].
    const auto &v = r.table.values;
    EXPECT_EQ(r.table.rowNames, (std::vector<std::string>{"g3", "g4", "g5", "g6", "g7", "g8"}));
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(v[1], 5);
    EXPECT_EQ(v[2], 1);
    EXPECT_EQ(v[3], 2);
    EXPECT_EQ(v[4], 1.5);
    EXPECT_TRUE(std::isnan(v[5]));
    EXPECT_EQ(v[6], 7);
    EXPECT_TRUE(std::isnan(v[7]));
    EXPECT_EQ(v[8], INFINITY);
    EXPECT_TRUE(std::isnan(v[9]));
    // The field that is there is kept; the one that is lacking is filled with NaN.
    EXPECT_EQ(v[10], 9);
    EXPECT_TRUE(std::isnan(v[11]));

    // Only four things are reported: repeated tabs, empty lines, text after a number and a written
    // nan or inf pass in silence.
    ASSERT_EQ(r.problems.size(), 4u);
    EXPECT_EQ(r.problems[0].kind, ReadProblem::Kind::LongLine);
    EXPECT_EQ(r.problems[0].line, 3);
    EXPECT_EQ(r.problems[1].kind, ReadProblem::Kind::NotANumber);
    EXPECT_EQ(r.problems[1].text, "abc");
    // Columns count from 1 with the gene name as the first, so the second sample is column 3.
    EXPECT_EQ(r.problems[1].column, 3);
    EXPECT_EQ(r.problems[2].text, "NA");
    EXPECT_EQ(r.problems[3].kind, ReadProblem::Kind::ShortLine);
    EXPECT_EQ(r.problems[3].line, 8);
    EXPECT_EQ(r.problems[3].describe("t.tsv"), "t.tsv: line 8 has 2 fields where 3 are needed");
}

TEST(TableReader, HeaderOnlyEmptyInputAndLongLines) {
    // A header without rows is a valid table of no genes, while input without a header is an
    // error.
    const auto headerOnly = read_text_table("id\tA\tB\n");
    ASSERT_FALSE(headerOnly.error);
    EXPECT_EQ(headerOnly.table.nRows(), 0);
    EXPECT_EQ(headerOnly.table.nCols, 2);

    const auto empty = read_text_table("");
    ASSERT_TRUE(empty.error);
    EXPECT_EQ(empty.error->kind, ReadProblem::Kind::NoHeader);

    // One line is one row, whatever its length.
    std::string header = "id", line = "g1";
    for (int j = 0; j < 20000; ++j) {
        header += "\tS" + std::to_string(j);
        line += '\t' + std::to_string(j % 10);
    }
    // Checks the test's own premise: "g1" and 20000 times a tab and one digit make 40002
    // characters.
    ASSERT_GT(line.size(), 40000u);
    const auto wide = read_text_table(header + "\n" + line + "\n");
    ASSERT_FALSE(wide.error);
    EXPECT_EQ(wide.table.nRows(), 1);
    // The last column is j = 19999, and 19999 % 10 is 9.
    EXPECT_EQ(wide.table.values[19999], 9);
    EXPECT_TRUE(wide.problems.empty());
}

TEST(TableReader, OptionsForTheToolsTables) {
    // Without keepLineEnd both characters of "\r\n" go from the last label. Without headerHasLabel
    // the first label already belongs to a sample, so an empty one is put in front and the header
    // keeps one entry more than there are columns.
    varnolith::ReadOptions o;
    o.keepLineEnd = false;
    o.headerHasLabel = false;
    const auto r = read_text_table("A\tB\r\ng1\t1\t2\r\n", o);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.table.header, (std::vector<std::string>{"", "A", "B"}));
    EXPECT_EQ(r.table.values, (std::vector<double>{1, 2}));
}

// A source whose second pass sees other lines than its first.
class ChangingSource final : public varnolith::LineSource {
public:
    ChangingSource(std::string first, std::string second) : text_{std::move(first), std::move(second)} {}
    bool next(std::string &line) override { return current_->next(line); }
    // Moves on to the second text instead of going back in the first, and reports success, so the
    // reader can notice the change only from the lines themselves.
    bool rewind() override {
        current_ = &second_;
        return true;
    }

private:
    // Members are built in the order they are declared: the texts must come before the sources
    // that read them, and the sources before the pointer to the first.
    std::string text_[2];
    varnolith::StringLineSource first_{text_[0]}, second_{text_[1]};
    varnolith::LineSource *current_ = &first_;
};

TEST(TableReader, InputThatChangesBetweenThePassesIsAnError) {
    const std::string header = "id\tA\n";
    // Against a first pass of two rows, the second pass sees one row, then three, then another
    // header with no rows at all.
    for (const std::string &second : {header + "g1\t1\n", header + "g1\t1\ng2\t2\ng3\t3\n", std::string("x\tA\n")}) {
        ChangingSource source(header + "g1\t1\ng2\t2\n", second);
        const auto r = varnolith::read_table(source);
        ASSERT_TRUE(r.error) << second;
        EXPECT_EQ(r.error->kind, ReadProblem::Kind::Changed);
        EXPECT_EQ(r.table.nRows(), 0) << "no half-read table is handed on";
    }
}

TEST(ReadFile, CEntryOwnershipAndWarnings) {
    const auto dir = vt::fresh_dir("readfile");
    const std::string path = (dir / "t.tsv").string();
    vt::write_text(path, "id\tS1\tS2\ng1\t1.5\t2\ng2\t-3e2\n\n");
    int nRows = -1, nCols = -1;
    char **names = nullptr, **header = nullptr;
    double **values = nullptr;
    // read_file returns no status, so its warnings are caught from the error stream.
    const std::string err = vt::capture_stderr([&] { read_file(path.c_str(), &nRows, &nCols, &names, &header, &values); });
    // The empty line at the end is not counted as a row.
    EXPECT_EQ(nRows, 2);
    EXPECT_EQ(nCols, 2);
    EXPECT_STREQ(header[2], "S2\n");
    EXPECT_STREQ(names[1], "g2");
    EXPECT_EQ(values[1][0], -300);
    // A short line is a warning and not an error: the row stays, with NaN in the open place.
    EXPECT_TRUE(std::isnan(values[1][1]));
    EXPECT_NE(err.find("Warning: " + path + ": line 3 has 2 fields where 3 are needed"), std::string::npos) << err;
    // The arrays belong to the caller once read_file returns.
    vt::free_table(nRows, nCols, names, header, values);

    // The counts still hold 2 from the first call, so the zeros below show that read_file sets
    // them on failure too.
    vt::write_text(path, "");
    const std::string empty = vt::capture_stderr([&] { read_file(path.c_str(), &nRows, &nCols, &names, &header, &values); });
    EXPECT_EQ(nRows, 0);
    EXPECT_EQ(nCols, 0);
    EXPECT_NE(empty.find("header line"), std::string::npos);
    // With no rows and no columns there are no inner arrays, so only the three outer pointers are
    // freed; free also accepts null.
    std::free(names);
    std::free(header);
    std::free(values);
}

TEST(ReadFileDeathTest, MissingFileEndsTheProcess) {
    int nRows, nCols;
    char **names, **header;
    double **values;
    // The call must end the process, so it runs in a child process, and the outputs can stay
    // unset. The text is a pattern matched against the child's error stream.
    EXPECT_EXIT(read_file("no/such/table.tsv", &nRows, &nCols, &names, &header, &values),
                ::testing::ExitedWithCode(255), "File no/such/table.tsv not found!!!");
}

}  // namespace
