// The formats other than a text table, through the tool's loader: each form
// of tests/data/input/formats.tsv reads as exactly that table; the naming
// rule of 10x features; AnnData's layers and a corpus of damaged files,
// refused by name.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input.hpp"
#include "read/h5ad_file.hpp"

namespace varnolith::cli {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string &file) { return (fs::path(INPUT_FIXTURES) / file).string(); }

// The sizes are compared first, so memcmp never reads past the shorter vector. Unlike a comparison
// with ==, this tells 0.0 from -0.0 and accepts NaNs with equal bits.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on to
// its own checks and to its next case. The text in what names the form in each failure.
void expect_same_table(const LoadedTable &got, const LoadedTable &expected, const std::string &what) {
    ASSERT_TRUE(got.errors.empty()) << what << ": " << got.errors.front();
    EXPECT_EQ(std::vector<std::string>(got.table.header.begin() + 1, got.table.header.end()),
              std::vector<std::string>(expected.table.header.begin() + 1, expected.table.header.end()))
        << what;
    EXPECT_EQ(got.table.rowNames, expected.table.rowNames) << what;
    EXPECT_TRUE(same_bits(got.table.values, expected.table.values)) << what << ": values differ";
}

// The common end of the AnnData notes. It begins with a space because each case puts it straight
// after "60 genes".
const std::string kH5adNote =
    " is read as genes by cells, var's index giving the gene names and obs's the sample names.";

struct FormCase {
    const char *file;
    // True for forms that need HDF5; they are skipped in a build that lacks it.
    bool h5ad;
    std::string note;  // "{file}" stands for the path
};

// Fills in the path wherever the placeholder stands, several times in the 10x notes. The path must
// not contain "{file}" itself, as the search starts again from the front after each replacement.
std::string expand(std::string s, const std::string &path) {
    for (std::size_t at; (at = s.find("{file}")) != std::string::npos;) s.replace(at, 6, path);
    return s;
}

// The text table is loaded once and serves as the reference; each other form must give the same
// sample names, gene names and value bits, and exactly one note saying how it was read.
TEST(InputFormats, EachFormReadsAsTheTsvTable) {
    const LoadedTable tsv = load_table(fixture("formats.tsv"));
    ASSERT_TRUE(tsv.errors.empty()) << tsv.errors.front();
    // The sizes are fixed first because the expected notes spell out 60 genes and 6 cells.
    ASSERT_EQ(tsv.table.nRows(), 60);
    ASSERT_EQ(tsv.table.nCols, 6);
    const std::string tenxNote =
        "Note: '{file}' is read as a 10x-style Matrix Market matrix ('{file}/matrix.mtx' with '{file}/features.tsv' "
        "and '{file}/barcodes.tsv'): 60 genes by 6 cells, the entries it does not list zeros.";
    // Paths in the notes are those the loader was given or found. When the input is the directory,
    // "{file}" is the stem of all three paths; when it is matrix.mtx, only the matrix is "{file}"
    // and its two companions are spelled out through fixture("tenx").
    const std::vector<FormCase> cases = {
        {"formats.gct", false, "Note: '{file}' is a GCT file; its 'Description' column describes the genes and is left out."},
        {"tenx", false, tenxNote},
        {"tenx-gz", false,
         "Note: '{file}' is read as a 10x-style Matrix Market matrix ('{file}/matrix.mtx.gz' with "
         "'{file}/features.tsv.gz' and '{file}/barcodes.tsv.gz'): 60 genes by 6 cells, the entries it does not list "
         "zeros."},
        {"tenx/matrix.mtx", false,
         "Note: '{file}' is read as a 10x-style Matrix Market matrix ('{file}' with '" + fixture("tenx") +
             "/features.tsv' and '" + fixture("tenx") + "/barcodes.tsv'): 60 genes by 6 cells, the entries it does "
             "not list zeros."},
        {"formats-dense.h5ad", true, "Note: '{file}' is read as an AnnData file: its 'X' of 6 cells by 60 genes" + kH5adNote},
        {"formats-csr.h5ad", true,
         "Note: '{file}' is read as an AnnData file: its csr_matrix 'X' of 6 cells by 60 genes" + kH5adNote},
        {"formats-csc.h5ad", true,
         "Note: '{file}' is read as an AnnData file: its csc_matrix 'X' of 6 cells by 60 genes" + kH5adNote},
        {"formats-int.h5ad", true, "Note: '{file}' is read as an AnnData file: its 'X' of 6 cells by 60 genes" + kH5adNote},
    };
    for (const auto &c : cases) {
        if (c.h5ad && !h5ad_supported()) continue;
        const std::string path = fixture(c.file);
        const LoadedTable t = load_table(path);
        expect_same_table(t, tsv, c.file);
        // Comparing the whole vector also fails on an extra note, not only on a wrong one.
        EXPECT_EQ(t.notes, std::vector<std::string>{expand(c.note, path)}) << c.file;
        EXPECT_TRUE(t.warnings.empty()) << c.file << ": " << t.warnings.front();
    }
}

// A symbol that two features share names neither: both are named by their
// IDs, the others by their symbols. Raw counts keep their warning, and --log2
// transforms them as it does a text table's.
TEST(InputFormats, TenxGenesAreNamedBySymbolsUnlessShared) {
    // The matrix is named with the prefix "GSM1_", and the gene file the note names below carries
    // the same prefix, so the companions are found by it.
    const std::string path = fixture("tenx-geo/GSM1_matrix.mtx.gz");
    const LoadedTable t = load_table(path);
    ASSERT_TRUE(t.errors.empty()) << t.errors.front();
    // E2 and E3 are IDs: both genes have the symbol 'Pisd', so neither may use it, while Actb and
    // Gapdh keep theirs.
    EXPECT_EQ(t.table.rowNames, (std::vector<std::string>{"Actb", "E2", "E3", "Gapdh"}));
    EXPECT_EQ(std::vector<std::string>(t.table.header.begin() + 1, t.table.header.end()),
              (std::vector<std::string>{"c1", "c2", "c3"}));
    const std::vector<double> values = {1, 0, 2, 0, 3, 1, 4, 1500, 0, 2, 1, 5};
    EXPECT_TRUE(same_bits(t.table.values, values));
    // Asserted before notes[1] is read; the first note's wording is not checked here.
    ASSERT_EQ(t.notes.size(), 2u);
    EXPECT_EQ(t.notes[1], "Note: the genes of '" + path + "' are named by their symbols, but 2 genes whose symbol "
                          "another gene shares (such as 'Pisd') are named by the ID of '" +
                              fixture("tenx-geo/GSM1_genes.tsv.gz") + "''s first column.");
    // The values above are all whole and reach 1500, which is what the warning reports.
    ASSERT_EQ(t.warnings.size(), 1u);
    EXPECT_EQ(t.warnings[0], "Warning: '" + path + "' looks like raw counts: every value is a whole number, the largest "
                             "1500. Distances between raw counts follow the largest genes; --log2 reads the values as "
                             "log2(x + 1).");
    InputOptions log2;
    log2.log2 = true;
    const LoadedTable logged = load_table(path, log2);
    ASSERT_TRUE(logged.errors.empty()) << logged.errors.front();
    std::vector<double> expected = values;
    // Uses the formula the warning gives, so 0 stays 0, 1 stays 1 and 3 becomes 2. The comparison
    // is by bits, so the loader has to arrive at the very same doubles.
    for (double &v : expected) v = std::log2(v + 1.0);
    EXPECT_TRUE(same_bits(logged.table.values, expected));
    // With --log2 given, the advice to use it must no longer appear.
    EXPECT_TRUE(logged.warnings.empty());
}

// Fractions such as 1.5 and 0.25 are exact in binary, so comparing bits is fair here.
TEST(InputFormats, TenxRealValuesAreReadAsWritten) {
    const LoadedTable t = load_table(fixture("tenx-real"));
    ASSERT_TRUE(t.errors.empty()) << t.errors.front();
    EXPECT_EQ(t.table.rowNames, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(same_bits(t.table.values, {1.5, 0, 2, 0, 0.25, 1, 4, 4, 0}));
}

TEST(InputFormats, AnnDataLayerIsReadInsteadOfX) {
    const std::string path = fixture("formats-csr.h5ad");
    InputOptions o;
    o.layer = "doubled";
    const LoadedTable t = load_table(path, o);
    // Without HDF5 the same call must still end in one error, which names the package to install;
    // the rest of the test needs a readable file.
    if (!h5ad_supported()) {
        ASSERT_EQ(t.errors.size(), 1u);
        EXPECT_NE(t.errors[0].find("made without HDF5 (Debian package libhdf5-dev)"), std::string::npos) << t.errors[0];
        return;
    }
    ASSERT_TRUE(t.errors.empty()) << t.errors.front();
    const LoadedTable tsv = load_table(fixture("formats.tsv"));
    std::vector<double> doubled = tsv.table.values;
    // Doubling a double only raises its exponent, so these values are exact and can be compared by
    // bits with the stored layer.
    for (double &v : doubled) v *= 2;
    EXPECT_TRUE(same_bits(t.table.values, doubled));
    EXPECT_EQ(t.table.rowNames, tsv.table.rowNames);
    // Only the layer changes; path and options are reused, so the refusal can come from nothing
    // but the absent name.
    o.layer = "absent";
    EXPECT_EQ(load_table(path, o).errors,
              std::vector<std::string>{"The input '" + path + "' cannot be read as an AnnData file: it has no layer 'absent'."});
}

// A layer asked of a text table or a 10x directory is an error rather than an ignored option, and
// it is the only error reported.
TEST(InputFormats, LayerOfAnotherFormatIsRefused) {
    InputOptions o;
    o.layer = "doubled";
    for (const char *file : {"formats.tsv", "tenx"}) {
        const std::string path = fixture(file);
        EXPECT_EQ(load_table(path, o).errors,
                  std::vector<std::string>{"Option --layer names a layer of an AnnData (.h5ad) file, but '" + path +
                                           "' is none."});
    }
}

// There is no check of h5ad_supported() here: the missing file must be reported in the same words
// whether or not the build has HDF5.
TEST(InputFormats, MissingAnnDataFileNamesTheSystemReason) {
    const std::string path = fixture("absent.h5ad");
    EXPECT_EQ(load_table(path).errors, std::vector<std::string>{"Cannot read '" + path + "': No such file or directory."});
}

// The damaged corpus: each file refused with a message that names it, and
// nothing printed by HDF5 itself.
TEST(InputFormats, DamagedAnnDataFilesAreRefusedByName) {
    // Each reason is the end of the message; the part that names the file is added in the loop.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"h5ad-truncated.h5ad", "it is no HDF5 file, or a damaged or cut-short one."},
        {"h5ad-string-x.h5ad", "its 'X' holds strings, not numbers."},
        {"h5ad-no-var.h5ad", "it has no var group (the names of its genes)."},
        {"h5ad-coo.h5ad",
         "its 'X' is a group of encoding 'coo_matrix'; only dense matrices and the sparse csr_matrix and csc_matrix "
         "are read."},
    };
    for (const auto &[file, why] : cases) {
        const std::string path = fixture(file);
        // HDF5 prints its error stack to stderr by default, so the capture surrounds the load
        // alone. It must be ended in each round, before the next one starts, which the line after
        // the load does.
        testing::internal::CaptureStderr();
        const LoadedTable t = load_table(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << file;
        // Must hold before errors[0] is read below; a second error would fail it too.
        ASSERT_EQ(t.errors.size(), 1u) << file;
        EXPECT_EQ(t.table.nRows(), 0) << file;
        // Only a build with HDF5 can look inside the file and give the particular reason;
        // otherwise the message says what kind of file it is and that this build cannot read it.
        if (h5ad_supported())
            EXPECT_EQ(t.errors[0], "The input '" + path + "' cannot be read as an AnnData file: " + why) << file;
        else
            EXPECT_NE(t.errors[0].find("'" + path + "' is an AnnData (.h5ad) or other HDF5 file, but this build"),
                      std::string::npos)
                << t.errors[0];
    }
}

}  // namespace
}  // namespace varnolith::cli
