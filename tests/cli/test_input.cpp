// Reading tables as users have them, through the tool's loader: the case
// table of tests/data/input, and gzip data read like the plain text.
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "gzip_data.hpp"
#include "input.hpp"
#include "input_cases.hpp"

namespace varnolith::cli {
namespace {

namespace fs = std::filesystem;
using cli_test::InputCase;

// Compresses in one call into a single gzip member. Adding 16 to MAX_WBITS makes zlib write a gzip
// header and trailer instead of its own wrapper; without it the tests would feed the loader a zlib
// stream.
std::string gzip_bytes(const std::string &text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is asked after deflateInit2, so it knows the wrapper in use. The room must hold
    // the whole result, because a single deflate with Z_FINISH returns Z_STREAM_END only if the
    // output fits.
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the unused tail of zero bytes, which would otherwise follow the member as stray data.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Makes the directory when it is absent, but not the file, so a name that no test writes stays
// missing.
fs::path scratch(const std::string &name) {
    const fs::path dir = fs::path(CLI_SCRATCH) / "input";
    fs::create_directories(dir);
    return dir / name;
}

std::string fixture(const char *file) { return (fs::path(INPUT_FIXTURES) / file).string(); }

InputOptions options_of(const std::vector<std::string> &args) {
    InputOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The word after the option, or an empty string at the end of the list, so a trailing
        // --sep matches no branch and fails the test.
        const std::string value = i + 1 < args.size() ? args[i + 1] : std::string();
        if (args[i] == "--decimal-comma") o.decimalComma = true;
        else if (args[i] == "--log2") o.log2 = true;
        else if (args[i] == "--transpose") o.transpose = true;
        else if (args[i] == "--sep" && value == "comma") o.separator = FieldSeparator::Comma;
        else if (args[i] == "--sep" && value == "semicolon") o.separator = FieldSeparator::Semicolon;
        else if (args[i] == "--thousands" && (value == "comma" || value == "point")) o.thousands = value == "comma" ? ',' : '.';
        else if (args[i] == "--method") o.measure = value;
        else ADD_FAILURE() << "the case table uses an option this test does not know: " << args[i];
        // Steps over the value just used; otherwise "comma" after --sep would be looked up as an
        // option itself.
        if (args[i] == "--sep" || args[i] == "--thousands" || args[i] == "--method") ++i;
    }
    return o;
}

// Replaces each "{file}" in turn. The search restarts at the front after a replacement, so the
// path put in must not contain "{file}" or the loop would not end.
std::string expand(std::string s, const std::string &file) {
    for (std::size_t at; (at = s.find("{file}")) != std::string::npos;) s.replace(at, 6, file);
    return s;
}

// Two NaNs match whatever their bits; other values must agree bit for bit, so 0.0 and -0.0 differ.
bool same_values(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::memcmp(&a[i], &b[i], sizeof a[i]) != 0) return false;
    return true;
}

class InputFiles : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputFiles, ReadAsExpected) {
    const InputCase &c = GetParam();
    const std::string path = fixture(c.file);
    const LoadedTable t = load_table(path, options_of(c.options));
    std::vector<std::string> expected;
    for (const auto &m : c.messages) expected.push_back(expand(m, path));
    // A nonzero status marks a table that must be refused: its messages are then the errors, and
    // no rows may be left behind.
    if (c.status != 0) {
        EXPECT_EQ(t.errors, expected);
        EXPECT_EQ(t.table.nRows(), 0);
        return;
    }
    ASSERT_TRUE(t.errors.empty()) << t.errors.front();
    // Notes go before warnings, so the case table has to list its messages in that order.
    std::vector<std::string> told = t.notes;
    told.insert(told.end(), t.warnings.begin(), t.warnings.end());
    EXPECT_EQ(told, expected);
    // The header's first cell stands above the row names, hence one more than the samples. The
    // assertion also keeps begin() + 1 below within range.
    ASSERT_EQ(t.table.header.size(), c.samples.size() + 1);
    EXPECT_EQ(std::vector<std::string>(t.table.header.begin() + 1, t.table.header.end()), c.samples);
    EXPECT_EQ(t.table.rowNames, c.genes);
    EXPECT_TRUE(same_values(t.table.values, c.values)) << "values differ";
}

// The index keeps names unique when one file serves several cases. GoogleTest takes only letters,
// digits and underscores here, so index 3 with "a-b.tsv" becomes "3_a_b_tsv".
INSTANTIATE_TEST_SUITE_P(Fixtures, InputFiles, ::testing::ValuesIn(cli_test::input_cases()), [](const auto &test) {
    std::string name = std::to_string(test.index) + "_" + test.param.file;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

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
    // A gzip trailer is 8 bytes, checksum then size. Dropping 6 leaves the compressed data whole
    // but the trailer incomplete, which must still be refused.
    EXPECT_FALSE(gunzip(packed.substr(0, packed.size() - 6), plain, &why));
    EXPECT_NE(why.find("damaged or cut short"), std::string::npos);
}

TEST(Input, GzipFileReadsLikeThePlainFile) {
    std::string text = "id\tA\tB\n";
    // Longer than the first guess at the output's size of a small member.
    const std::string longName(100000, 'n');
    text += longName + "\t1\t2\n";
    for (int i = 0; i < 5000; ++i) text += "g" + std::to_string(i) + "\t" + std::to_string(i) + "\t0.5\n";
    const fs::path gz = scratch("t.tsv.gz");
    {
        // The inner block closes the stream, so the bytes are on disk before load_table opens the
        // file.
        std::ofstream out(gz, std::ios::binary);
        // The trailer's size covers only the last member: a short last member
        // makes the first guess far too small.
        out << gzip_bytes(text) << gzip_bytes("g-last\t1\t1\n");
    }
    // The last trailer records 11 bytes, the length of the "g-last" line, while the whole text is
    // over 100000, so the row names match only if the output grows past that size.
    const LoadedTable fromGzip = load_table(gz.string());
    const LoadedTable fromText = load_table_text(text + "g-last\t1\t1\n", "'t.tsv'");
    ASSERT_TRUE(fromGzip.errors.empty()) << fromGzip.errors.front();
    EXPECT_EQ(fromGzip.table.rowNames, fromText.table.rowNames);
    EXPECT_EQ(fromGzip.table.values, fromText.table.values);
    EXPECT_EQ(fromGzip.table.rowNames[0], longName);
}

TEST(Input, MissingFileNamesTheSystemReason) {
    const LoadedTable t = load_table(scratch("absent.tsv").string());
    ASSERT_EQ(t.errors.size(), 1u);
    EXPECT_NE(t.errors[0].find("absent.tsv': No such file or directory."), std::string::npos) << t.errors[0];
}

}  // namespace
}  // namespace varnolith::cli
