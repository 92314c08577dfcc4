// Reading tables as users have them, through the tool's loader.
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "gzip_line_source.hpp"
#include "input.hpp"

namespace varnolith::cli {
namespace {

namespace fs = std::filesystem;

LoadedTable load_text(const std::string &text) {
    StringLineSource source(text);
    return load_table_from(source, "'t.tsv'");
}

std::string gzip_bytes(const std::string &text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

fs::path scratch(const std::string &name) {
    const fs::path dir = fs::path(CLI_SCRATCH) / "input";
    fs::create_directories(dir);
    return dir / name;
}

TEST(Input, RStyleHeaderKeepsEveryColumn) {
    const LoadedTable t = load_text("A\tB\tC\ng1\t1\t2\t3\ng2\t4\t5\t6\n");
    ASSERT_TRUE(t.errors.empty()) << t.errors.front();
    EXPECT_EQ(t.table.nCols, 3);
    ASSERT_EQ(t.table.nRows(), 2);
    EXPECT_EQ(t.table.rowNames[1], "g2");
    EXPECT_EQ(t.table.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(t.notes.size(), 1u);
    EXPECT_NE(t.notes[0].find("as R's write.table writes it; all 3 header fields"), std::string::npos);
}

TEST(Input, OneLongLineIsNoRStyleHeader) {
    const LoadedTable t = load_text("id\tA\tB\ng1\t1\t2\t3\ng2\t4\t5\n");
    ASSERT_EQ(t.errors.size(), 1u);
    EXPECT_EQ(t.errors[0], "'t.tsv': line 2 has 4 fields, but the header asks for 3: a gene name and 2 values, "
                           "one for each sample of the header.");
}

TEST(Input, ProblemsAreListedFiveAtATime) {
    std::string text = "id\tA\n";
    for (int i = 0; i < 8; ++i) text += 'g' + std::to_string(i) + "\tx" + std::to_string(i) + "\n";
    const LoadedTable t = load_text(text);
    ASSERT_EQ(t.errors.size(), 6u);
    EXPECT_EQ(t.errors[0], "'t.tsv': line 2, column 2 (sample 'A'): 'x0' is not a number.");
    EXPECT_EQ(t.errors[5], "... and 3 more fields that are not numbers.");
}

TEST(Input, MissingValuesAreNaNWithANote) {
    const LoadedTable t = load_text("id\tA\tB\ng1\tNA\t2\ng2\tNA\tNA\ng3\t1\t1\n");
    ASSERT_TRUE(t.errors.empty());
    EXPECT_EQ(t.missingValues, 3);
    EXPECT_TRUE(std::isnan(t.table.values[0]));
    EXPECT_EQ(t.table.values[1], 2.0);
    ASSERT_EQ(t.notes.size(), 1u);
    EXPECT_NE(t.notes[0].find("3 fields hold NA (R's missing value) in 2 genes"), std::string::npos);
}

TEST(Input, DuplicatedNamesWarn) {
    const LoadedTable t = load_text("id\tA\nx\t1\ny\t2\nx\t3\ny\t4\nz\t5\nx\t6\n");
    ASSERT_TRUE(t.errors.empty());
    ASSERT_EQ(t.warnings.size(), 1u);
    EXPECT_NE(t.warnings[0].find("2 gene names occur more than once ('x' 3 times, 'y' 2 times)"), std::string::npos)
        << t.warnings[0];
}

struct Separator {
    std::string text;
    std::string message;
};

void PrintTo(const Separator &x, std::ostream *os) { *os << x.message; }

class InputSeparators : public ::testing::TestWithParam<Separator> {};

TEST_P(InputSeparators, AreNamedWhenThereIsNoTab) {
    const LoadedTable t = load_text(GetParam().text);
    ASSERT_EQ(t.errors.size(), 1u);
    EXPECT_NE(t.errors[0].find(GetParam().message), std::string::npos) << t.errors[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputSeparators,
    ::testing::Values(Separator{"id,a,b,c\ng,1,2,3\n", "holds no tab but 3 commas"},
                      Separator{"id;a;b\ng;1;2\n", "holds no tab but 2 semicolons"},
                      Separator{"id a\ng 1\n", "holds no tab but 1 space"},
                      Separator{"genes\ng1\ng2\n", "has no sample column: its header line holds a single field"}));

TEST(Input, GzipDataRoundTrip) {
    const std::string text = "id\tA\tB\ng1\t1\t2\ng2\t3\t4\n";
    std::string plain, why;
    const std::string packed = gzip_bytes(text);
    ASSERT_TRUE(looks_gzipped(packed));
    EXPECT_FALSE(looks_gzipped(text));
    ASSERT_TRUE(gunzip(packed, plain, &why)) << why;
    EXPECT_EQ(plain, text);
    // Two members one after the other read as one text.
    ASSERT_TRUE(gunzip(packed + gzip_bytes(text), plain, &why)) << why;
    EXPECT_EQ(plain, text + text);
    EXPECT_FALSE(gunzip(packed.substr(0, packed.size() - 6), plain, &why));
    EXPECT_NE(why.find("damaged or cut short"), std::string::npos);
}

TEST(Input, GzipFileReadsLikeThePlainFile) {
    std::string text = "id\tA\tB\n";
    // Lines longer than one read buffer of the source.
    const std::string longName(100000, 'n');
    text += longName + "\t1\t2\n";
    // A NUL byte belongs to its line; it must not cut it and join the rest to the next.
    text += std::string("odd\0name\t3\t4\n", 13);
    for (int i = 0; i < 500; ++i) text += 'g' + std::to_string(i) + "\t" + std::to_string(i) + "\t0.5\n";
    const fs::path gz = scratch("t.tsv.gz");
    {
        std::ofstream out(gz, std::ios::binary);
        out << gzip_bytes(text);
    }
    const LoadedTable fromGzip = load_table(gz.string());
    const LoadedTable fromText = load_text(text);
    ASSERT_TRUE(fromGzip.errors.empty()) << fromGzip.errors.front();
    EXPECT_EQ(fromGzip.table.rowNames, fromText.table.rowNames);
    EXPECT_EQ(fromGzip.table.values, fromText.table.values);
    EXPECT_EQ(fromGzip.table.rowNames[0], longName);
}

TEST(Input, GzipSourceRewinds) {
    const fs::path gz = scratch("r.gz");
    {
        std::ofstream out(gz, std::ios::binary);
        out << gzip_bytes("a\nb\nc");
    }
    std::string why;
    auto source = GzipLineSource::open(gz.string(), &why);
    ASSERT_TRUE(source) << why;
    std::string line;
    ASSERT_TRUE(source->next(line));
    EXPECT_EQ(line, "a\n");
    ASSERT_TRUE(source->next(line));
    ASSERT_TRUE(source->next(line));
    EXPECT_EQ(line, "c");
    EXPECT_FALSE(source->next(line));
    EXPECT_TRUE(source->error().empty());
    ASSERT_TRUE(source->rewind());
    ASSERT_TRUE(source->next(line));
    EXPECT_EQ(line, "a\n");
}

TEST(Input, MissingFileNamesTheSystemReason) {
    const LoadedTable t = load_table(scratch("absent.tsv").string());
    ASSERT_EQ(t.errors.size(), 1u);
    EXPECT_NE(t.errors[0].find("absent.tsv': No such file or directory."), std::string::npos) << t.errors[0];
}

}  // namespace
}  // namespace varnolith::cli
