// The input files of tests/data/input with what reading each must give: the
// table read, or the exact messages, and the tool's exit status. Read
// in-process by test_input.cpp and through the built tool by
// test_program_inputs.cpp. "{file}" in a message stands for the file's path.
#pragma once

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace cli_test {

// Pairs one input and its options with the outcome expected of them. The rows are built by
// input_cases() from the shared names, values and message texts below, with with_missing and
// log2_plus_one_of deriving expected values from plain ones. In that table a status of 0 comes
// with samples, genes and values, and a status of 2 stops after the messages and leaves those
// three empty. The rows are initialised by position, so a new member belongs at the end with a
// default, and samples and genes, being of one type, would swap without a compile error.
struct InputCase {
    // A bare name, which may also be a folder, as for the 10x-style rows. It points at a string
    // literal, so nothing has to free it, and it must not be null because PrintTo streams it.
    const char *file;
    // One element per word of the command line, so an option and its argument are two elements:
    // {"--thousands", "comma"}. Empty means that the input is read with the defaults. The same
    // file may stand in several rows that differ here alone in what they ask: thousands.tsv is
    // refused without options, read with --thousands comma, and refused again when --decimal-comma
    // is added.
    std::vector<std::string> options;   // --sep NAME, --decimal-comma, --thousands SEP, --transpose, --log2, --method NAME
    // The table uses two values: 0 when the input is read, warnings included, and 2 when it is
    // refused, be it for its content or for options that contradict each other.
    int status;                         // the tool's exit status
    // Empty beside status 0 means that the input is read without a remark, so an unexpected note
    // is a difference too. Bad fields are spelled out up to five and the rest are counted in a
    // last entry: decimal-comma.tsv has ten, hence five messages and "... and 5 more fields". The
    // five bad fields of thousands.tsv need no such entry.
    std::vector<std::string> messages;  // errors; or the notes and warnings, in order
    // Names in column order after the reader has dropped what is no sample: r-failed-array.tsv
    // loses S4, whose values are all missing, and featurecounts.txt loses its five describing
    // columns. With --transpose these are the names that label the file's rows.
    std::vector<std::string> samples = {};
    // Names in row order, kept as text and with repeats: duplicate-names.tsv expects 'x' three
    // times, and r-no-row-names.tsv expects "7.59" as a name.
    std::vector<std::string> genes = {};
    // The value of gene g in sample s is at g * samples.size() + s, so the length must be
    // genes.size() * samples.size(). NAN is not equal to itself, so a comparison has to test
    // missing places with isnan.
    std::vector<double> values = {};    // row-major; NAN for a missing value
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of InputCase; without it a failing parameter would be shown as raw bytes. Rows that share a file
// print alike, whatever their options.
inline void PrintTo(const InputCase &c, std::ostream *os) { *os << c.file; }

// Shared by the many files that hold the same small table in different formats, so that each of
// those rows checks that the format alone changes nothing in what is read. The header texts that
// say "3" rely on there being three names.
inline const std::vector<std::string> kSamples = {"S1", "S2", "S3"};
// Four genes, which with kSamples make a 4 x 3 table. The names start with digits but do not read
// as numbers, so they do not call for the warning about a table written without row names.
inline const std::vector<std::string> kProbes = {"1007_s_at", "1053_at", "117_at", "121_at"};
// Row by row: 7.59, 6.5, 8.25 belong to 1007_s_at, and index 4, 0.001, is 1053_at in S2. The
// fractions and the negative value keep the table from looking like raw counts. Ten of the twelve
// values have a decimal mark and 2 and 12 have none, which is why reading with the wrong mark
// gives ten bad fields and not twelve. A change here has to be carried into the files and into the
// messages that quote these values.
inline const std::vector<double> kValues = {7.59, 6.5, 8.25, 5.25, 0.001, 4.5, -0.125, 3.75, 2, 12, 11.5, 10.125};

// Takes the table by value, so kValues itself stays whole. The positions are flat row-major
// indices: with three samples, {4, 11} means row 1, column 1 and row 3, column 2, that is 1053_at
// in S2 and 121_at in S3, two fields in two genes as the note of pandas-nan.tsv counts them.
inline std::vector<double> with_missing(std::vector<double> v, std::vector<int> at) {
    // The subscript is not checked, so each index must be from 0 to v.size() - 1; a negative one
    // would turn into a huge position in the cast. Whatever stood at the place is overwritten, so
    // the zeros that missing-markers.tsv lists at 1, 2, 4, 5 and 6 are mere placeholders, while
    // the zeros of pandas.csv, which does not pass through here, are real values.
    for (const int i : at) v[static_cast<std::size_t>(i)] = NAN;
    return v;
}

// Expected values for --log2, by the formula log2(x + 1) that the raw-count warning names: a count
// of 0 stays 0 and 2500 becomes log2(2501), about 11.29. The argument must be above -1 to give a
// finite result. The table is taken by value and changed in place, and its order stays row-major.
inline std::vector<double> log2_plus_one_of(std::vector<double> v) {
    for (double &x : v) x = std::log2(x + 1.0);
    return v;
}

// The count in the text is fixed, so this suits inputs with three samples only;
// r-failed-array.tsv, with four header fields, spells out its own. Where a table also gets a note
// on its separator, that note comes first, as for r-write-table-default.txt.
inline const std::string kRHeaderNote =
    "Note: the header of '{file}' has one field fewer than its data lines, as R's write.table writes it; all 3 "
    "header fields are read as sample names.";

// Starts with a space because it is appended to "... is not a number.". It is chosen for the whole
// file, not field by field: in mixed-commas.tsv even '1,234' gets it, since '7,5' in the same
// table shows that the commas cannot be grouping digits in threes.
inline const std::string kDecimalCommaHint = " It has a decimal comma: read such a table with --decimal-comma.";
// Expected where every comma is followed by groups of three digits, as in thousands.tsv. Such a
// field is refused and not guessed at, since '1,234' could be either number; with the option it is
// 1234, and '12,345,678' is 12345678.
inline const std::string kThousandsCommaHint = " It has a thousands separator: read such a table with --thousands comma.";
// Expected where the decimal comma is already in force, here through the semicolons of
// thousands-point.csv. With the option '1.234,5' reads as 1234.5 and '12.345.678' as 12345678. In
// a table with decimal points the same option is refused, as the point would have two meanings.
inline const std::string kThousandsPointHint = " It has a thousands separator: read such a table with --thousands point.";
// The reverse of kDecimalCommaHint, for --decimal-comma given with a table of decimal points. A
// semicolon-separated table with points is another matter: r-semicolon-points.csv is read, with a
// note, because there the decimal comma was assumed and not asked for.
inline const std::string kDecimalPointHint = " It has a decimal point: leave out --decimal-comma.";
// The rows of r-write-csv.csv and pandas.csv spell out this same text, so a change of wording has
// to be made there as well.
inline const std::string kCommaNote =
    "Note: '{file}' is read as a comma-separated table (as R's write.csv and spreadsheets write it).";
// Holds only when the values do have decimal commas; with points a different note is expected. The
// rows of r-write-csv2.csv and spreadsheet-bom.csv repeat the text and must change with it. A file
// that names its separator in a first 'sep=;' line gets the note on that line instead.
inline const std::string kSemicolonNote =
    "Note: '{file}' is read as a semicolon-separated table with decimal commas (as R's write.csv2 and spreadsheets "
    "write it).";
// Follows the quoted field directly, in place of "is not a number", and covers the spellings
// '-inf', 'Infinity', 'Inf' and '-Inf'. A finite number too large for a double, such as '1e400',
// has a message of its own.
inline const std::string kInfinite = " is infinite; every value must be a finite number, or a missing value such as NA.";
// The shared end of two refusals, for distances that overflow and for those that lose their
// digits. In huge-values.tsv sample S3 runs from -3e300 to 2.5e300, a spread of 5.5e300 whose
// square, about 3e601, no double holds. Without --method euclidean the same file is read with no
// message.
inline const std::string kEuclideanFix =
    " Rescale the table, or choose a measure whose distances do not depend on the scale (pearson, spearman, spm or "
    "spgm).";
// Gene names when r-cells-by-genes.tsv is read as it stands, which brings the warning that it may
// be transposed, and sample names under --transpose. The values of the two rows are each other's
// transpose: the 7 at index 5 of the 4 x 3 table (row 1, column 2) is at index 9 of the 3 x 4 one
// (row 2, column 1).
inline const std::vector<std::string> kBarcodes = {"AAACCTGAGAAGGCCT-1", "AAACCTGAGCCAGTTT-1", "AAACCTGCAGGCGATA-1",
                                                   "AAACCTGCATGGTCTA-1"};

// Each row stands alone, so their order carries no meaning, but the messages within a row are
// compared in order. A placeholder can occur more than once in a message, as for tenx-outside, so
// all of its occurrences need replacing. Counts in the notes follow from the values: in
// missing-markers.tsv five missing fields fall in four genes and g7 is constant at 3, 3, which
// makes five genes that can never be selected; more-samples.tsv has a constant gene only once
// transposed, S4 with 4, 4.
inline const std::vector<InputCase> &input_cases() {
    // Built on the first call and once for the whole program, even though several test sources may
    // include this inline function. The rows copy the shared texts and tables above, which
    // therefore have to be initialised before that call. Those texts are std::string so that a
    // literal can be joined to them with +; two literals could not be.
    static const std::vector<InputCase> cases = {
        {"plain.tsv", {}, 0, {}, kSamples, kProbes, kValues},
        {"crlf.tsv", {}, 0, {}, {"S1", "S2"}, {"g1", "g2", "g3"}, {1, 2, 2, 1, 5, 3}},
        {"r-write-table.tsv", {}, 0, {kRHeaderNote},
         kSamples, kProbes, kValues},
        {"r-write-csv.csv", {}, 0,
         {"Note: '{file}' is read as a comma-separated table (as R's write.csv and spreadsheets write it)."},
         kSamples, kProbes, kValues},
        {"r-write-csv2.csv", {}, 0,
         {"Note: '{file}' is read as a semicolon-separated table with decimal commas (as R's write.csv2 and "
          "spreadsheets write it)."},
         kSamples, kProbes, kValues},
        // A spreadsheet's export in a decimal-comma locale: a UTF-8 mark, semicolons, CR LF.
        {"spreadsheet-bom.csv", {}, 0,
         {"Note: '{file}' is read as a semicolon-separated table with decimal commas (as R's write.csv2 and "
          "spreadsheets write it)."},
         {"S1", "S2"}, {"g1", "g2", "g3"}, {1.5, 2, 3, 4.25, 1, 2}},
        {"pandas.csv", {}, 0,
         {"Note: '{file}' is read as a comma-separated table (as R's write.csv and spreadsheets write it)."},
         kSamples, kProbes, {7.59, 6.5, 8.25, 5.25, 0, 4.5, -0.125, 3.75, 2, 12, 11.5, 0}},
        {"pandas-nan.tsv", {}, 0,
         {"Note: 2 fields hold missing values (empty fields) in 2 genes; missing values read as NaN.",
          "Note: 2 genes can never be selected, as they have no defined distance: 2 with missing values."},
         kSamples, kProbes, with_missing(kValues, {4, 11})},
        {"r-missing.tsv", {}, 0,
         {kRHeaderNote, "Note: 1 field holds a missing value ('NA') in 1 gene; missing values read as NaN.",
          "Note: 1 gene can never be selected, as it has no defined distance: 1 with missing values."},
         kSamples, kProbes, with_missing({7.59, 6.5, 8.25, 5.25, 0.001, 0, -0.125, 3.75, 2, 12, 11.5, 10.125}, {5})},
        {"missing-markers.tsv", {}, 0,
         {"Note: 5 fields hold missing values (empty fields, 'NA', 'NaN', 'null', '#N/A') in 4 genes; missing values "
          "read as NaN.",
          "Note: 5 genes can never be selected, as they have no defined distance: 4 with missing values and 1 "
          "constant (no pearson correlation)."},
         {"S1", "S2"}, {"g1", "g2", "g3", "g4", "g5", "g6", "g7"},
         with_missing({1, 0, 0, 2, 0, 0, 0, 4, 1, 2, 2, 1, 3, 3}, {1, 2, 4, 5, 6})},
        {"geo-series-matrix.txt", {}, 0,
         {"Note: '{file}' is a series-matrix file; the table between !series_matrix_table_begin and "
          "!series_matrix_table_end is read, its 'ID_REF' column giving the gene names."},
         {"GSM1", "GSM2", "GSM3"}, kProbes, kValues},
        {"comments.tsv", {}, 0, {"Note: 2 comment lines (#) before the header of '{file}' are skipped."}, kSamples,
         kProbes, kValues},
        {"decimal-comma.tsv", {"--decimal-comma"}, 0, {}, kSamples, kProbes, kValues},
        {"decimal-comma.tsv", {}, 2,
         {"'{file}': line 2, column 2 (sample 'S1'): '7,59' is not a number." + kDecimalCommaHint,
          "'{file}': line 2, column 3 (sample 'S2'): '6,5' is not a number." + kDecimalCommaHint,
          "'{file}': line 2, column 4 (sample 'S3'): '8,25' is not a number." + kDecimalCommaHint,
          "'{file}': line 3, column 2 (sample 'S1'): '5,25' is not a number." + kDecimalCommaHint,
          "'{file}': line 3, column 3 (sample 'S2'): '0,001' is not a number." + kDecimalCommaHint,
          "... and 5 more fields that are not numbers."}},
        {"trailing-text.tsv", {}, 2,
         {"'{file}': line 2, column 3 (sample 'S2'): '12abc' is not a number.",
          "'{file}': line 3, column 4 (sample 'S3'): '3.1.4' is not a number.",
          "'{file}': line 4, column 2 (sample 'S1'): '0x1A' is not a number."}},
        // Values no double holds as written are refused, not read as inf or 0.
        {"odd-numbers.csv", {}, 2,
         {"'{file}': line 2, column 3 (sample 'S2'): '-inf'" + kInfinite,
          "'{file}': line 3, column 3 (sample 'S2'): 'Infinity'" + kInfinite}},
        {"r-infinite.tsv", {}, 2,
         {"'{file}': line 3, column 2 (sample 'S1'): 'Inf'" + kInfinite,
          "'{file}': line 5, column 4 (sample 'S3'): '-Inf'" + kInfinite}},
        {"out-of-range.tsv", {}, 2,
         {"'{file}': line 2, column 2 (sample 'S1'): '1e400' lies beyond the range of a double (about 1.8e308).",
          "'{file}': line 3, column 2 (sample 'S1'): '1e-400' lies nearer 0 than the smallest double (about "
          "4.9e-324), so it cannot be read as written."}},
        {"numbers.csv", {}, 0, {kCommaNote}, {"S1", "S2"}, {"g1", "g2", "g3"}, {150, -0.0, 2, 1e-3, 1, 0.5}},
        // The correlation measures read any scale; euclidean distances of these overflow or lose their digits.
        {"huge-values.tsv", {}, 0, {}, kSamples, {"g1", "g2", "g3"},
         {1.5e300, 2e300, -3e300, 4e300, 1e300, 2.5e300, -1e300, 3e300, 1e300}},
        {"huge-values.tsv", {"--method", "euclidean"}, 2,
         {"The euclidean distances of '{file}' cannot be computed in doubles: its values spread over 5.5e+300 within "
          "a sample, and the squares of such differences reach past the largest double (about 1.8e308)." +
          kEuclideanFix}},
        {"tiny-values.tsv", {"--method", "euclidean"}, 2,
         {"The euclidean distances of '{file}' cannot be computed in doubles: its values spread over no more than "
          "5.5e-315 within a sample, and the squares of such differences lie below the smallest normal double (about "
          "2.2e-308), where they lose their digits." + kEuclideanFix}},
        // Digits grouped in threes are thousands, not decimals; a comma with other than three digits after it anywhere
        // makes every comma a decimal one.
        {"thousands.tsv", {}, 2,
         {"'{file}': line 2, column 2 (sample 'S1'): '1,234' is not a number." + kThousandsCommaHint,
          "'{file}': line 2, column 4 (sample 'S3'): '7,890' is not a number." + kThousandsCommaHint,
          "'{file}': line 3, column 2 (sample 'S1'): '12,345,678' is not a number." + kThousandsCommaHint,
          "'{file}': line 3, column 4 (sample 'S3'): '1,000' is not a number." + kThousandsCommaHint,
          "'{file}': line 4, column 3 (sample 'S2'): '4,512' is not a number." + kThousandsCommaHint}},
        {"thousands.tsv", {"--thousands", "comma"}, 0,
         {"Warning: '{file}' looks like raw counts: every value is a whole number, the largest 12345678. Distances "
          "between raw counts follow the largest genes; --log2 reads the values as log2(x + 1)."},
         kSamples, {"g1", "g2", "g3"}, {1234, 56, 7890, 12345678, 999, 1000, 3, 4512, 0}},
        {"thousands.tsv", {"--thousands", "point"}, 2,
         {"Option --thousands point needs the decimal comma (--decimal-comma, or a semicolon-separated table): the "
          "point would be both the decimal mark and the thousands separator."}},
        {"thousands.tsv", {"--thousands", "comma", "--decimal-comma"}, 2,
         {"Options --thousands comma and --decimal-comma cannot be used together: the comma would be both the "
          "decimal mark and the thousands separator."}},
        {"thousands-point.csv", {}, 2,
         {"'{file}': line 2, column 2 (sample 'S1'): '1.234,5' is not a number." + kThousandsPointHint,
          "'{file}': line 3, column 2 (sample 'S1'): '12.345.678' is not a number." + kThousandsPointHint,
          "'{file}': line 4, column 3 (sample 'S2'): '4.512,75' is not a number." + kThousandsPointHint}},
        {"thousands-point.csv", {"--thousands", "point"}, 0, {kSemicolonNote}, {"S1", "S2"}, {"g1", "g2", "g3"},
         {1234.5, 2.25, 12345678, 999, 3, 4512.75}},
        {"mixed-commas.tsv", {}, 2,
         {"'{file}': line 2, column 2 (sample 'S1'): '1,234' is not a number." + kDecimalCommaHint,
          "'{file}': line 2, column 3 (sample 'S2'): '7,5' is not a number." + kDecimalCommaHint,
          "'{file}': line 3, column 3 (sample 'S2'): '3,25' is not a number." + kDecimalCommaHint}},
        {"plain.tsv", {"--decimal-comma"}, 2,
         {"'{file}': line 2, column 2 (sample 'S1'): '7.59' is not a number." + kDecimalPointHint,
          "'{file}': line 2, column 3 (sample 'S2'): '6.5' is not a number." + kDecimalPointHint,
          "'{file}': line 2, column 4 (sample 'S3'): '8.25' is not a number." + kDecimalPointHint,
          "'{file}': line 3, column 2 (sample 'S1'): '5.25' is not a number." + kDecimalPointHint,
          "'{file}': line 3, column 3 (sample 'S2'): '0.001' is not a number." + kDecimalPointHint,
          "... and 5 more fields that are not numbers."}},
        {"r-semicolon-points.csv", {}, 0,
         {"Note: '{file}' is read as a semicolon-separated table with decimal points: no value holds a decimal comma."},
         kSamples, kProbes, kValues},
        {"r-semicolon-points.csv", {"--sep", "semicolon"}, 0,
         {"Note: '{file}' is read as a semicolon-separated table with decimal points: no value holds a decimal comma."},
         kSamples, kProbes, kValues},
        {"short-line.tsv", {}, 2,
         {"'{file}': line 3 has 3 fields, but 4 are needed: a gene name and 3 values, one for each sample of the header.",
          "Most data lines of '{file}' (3 of 4 data lines) agree with the header."}},
        {"plain.tsv", {"--sep", "comma"}, 2,
         {"The input '{file}' has no sample column: its header line holds a single field when cut at commas, but "
          "3 tabs; leave out --sep, or give the separator it uses."}},
        {"names-with-spaces.tsv", {}, 2,
         {"'{file}': the gene name 'g 1' on line 2 holds white space, and so do 1 more names; the graph file separates "
          "names by spaces. Replace the white space in the names (for example by _)."}},
        {"empty-names.tsv", {}, 2,
         {"'{file}': line 3 has no gene name, nor do 2 more lines; every gene needs a name for the selected "
          "names and the graph file."}},
        {"unclosed-quote.tsv", {}, 2,
         {"'{file}': line 3, column 1: a quoted field is not closed on its line, or text follows its closing quote "
          "(names and values cannot hold line breaks)."}},
        {"r-no-row-names.tsv", {}, 0,
         {"Warning: every gene name of '{file}' reads as a number, such as '7.59'; the table may have been written "
          "without row names (as R's write.table(m, row.names = FALSE) writes it), so that its first sample is read "
          "as the names."},
         {"S2", "S3"}, {"7.59", "5.25", "-0.125", "12"}, {6.5, 8.25, 0.001, 4.5, 3.75, 2, 11.5, 10.125}},
        {"entrez-ids.tsv", {}, 0, {}, kSamples, {"1", "2", "9", "10"}, kValues},
        {"r-counts.tsv", {}, 0,
         {kRHeaderNote, "Warning: '{file}' looks like raw counts: every value is a whole number, the largest 2500. Distances "
          "between raw counts follow the largest genes; --log2 reads the values as log2(x + 1)."},
         kSamples, {"gene1", "gene2", "gene3", "gene4"},
         {2500, 262, 1046, 1400, 461, 1585, 1583, 602, 300, 905, 158, 487}},
        {"r-counts.tsv", {"--log2"}, 0, {kRHeaderNote}, kSamples, {"gene1", "gene2", "gene3", "gene4"},
         log2_plus_one_of({2500, 262, 1046, 1400, 461, 1585, 1583, 602, 300, 905, 158, 487})},
        {"workbook.xlsx", {}, 2,
         {"The input '{file}' is not a text table: it holds a zip archive (a spreadsheet workbook such as .xlsx is "
          "one). Write the table as tab- or comma-separated text."}},
        {"binary.tsv", {}, 2,
         {"The input '{file}' is not a text table: it holds binary data (a NUL byte at offset 21). Write the table as "
          "tab- or comma-separated text."}},
        {"duplicate-names.tsv", {}, 0,
         {"Warning: 2 gene names occur more than once ('x' 3 times, 'y' 2 times); the graph file joins genes by "
          "name, so the edges of such genes cannot be told apart."},
         {"A", "B"}, {"x", "y", "x", "y", "z", "x"}, {1, 2, 2, 1, 3, 1, 4, 2, 5, 1, 6, 3}},
        {"spaces.txt", {}, 2,
         {"The input '{file}' is not tab-, comma- or semicolon-separated: its header line holds none of them but 2 "
          "spaces. Separate the fields by tabs (for example with tr -s ' ' '\\t')."}},
        {"one-column.tsv", {}, 2,
         {"The input '{file}' has no sample column: its header line holds a single field and no tab."}},
        {"empty.tsv", {}, 2, {"The input '{file}' is empty; a header line of sample names is needed."}},
        // Headers and columns.
        {"comment-header.tsv", {}, 0,
         {"Note: the header of '{file}' is a line that starts with '#': it holds as many fields as the data lines, and "
          "the line after it reads as a gene."},
         kSamples, kProbes, kValues},
        {"r-no-header.tsv", {}, 2,
         {"The input '{file}' has no header line: its first line, '1007_s_at\\t7.59\\t6.5\\t8.25', reads as a gene's "
          "values, not as sample names. Add a header line (a label for the gene names, then one name per sample), as "
          "R's write.table(m, sep = \"\\t\", col.names = NA) writes it."}},
        {"trailing-tab.tsv", {}, 0,
         {"Note: every line of '{file}' ends in a tab; the empty field after it is no sample and is left out."},
         {"S1", "S2"}, {"g1", "g2", "g3"}, {1, 2, 2, 1, 5, 3}},
        {"trailing-tab-data.tsv", {}, 0,
         {"Note: every data line of '{file}' ends in a tab; the empty field after it is no sample and is left out."},
         {"S1", "S2"}, {"g1", "g2", "g3"}, {1, 2, 2, 1, 5, 3}},
        {"r-failed-array.tsv", {}, 0,
         {"Note: the header of '{file}' has one field fewer than its data lines, as R's write.table writes it; all 4 "
          "header fields are read as sample names.",
          "Warning: sample 'S4' of '{file}' holds no value (every gene's is missing, as from a failed array); it is "
          "left out, so that the genes' other samples still count."},
         kSamples, kProbes, kValues},
        {"featurecounts.txt", {}, 0,
         {"Note: 1 comment line (#) before the header of '{file}' is skipped.",
          "Note: the columns 'Chr', 'Start', 'End', 'Strand', 'Length' of '{file}' describe the genes (as "
          "featureCounts writes them) and are left out; the 2 columns after them are the samples."},
         {"a.bam", "b.bam"}, {"DDX11L1", "WASH7P", "MIR6859-1"}, {0, 2, 31, 22, 5, 3}},
        {"quant.sf", {}, 2,
         {"The input '{file}' is the quantification file of one sample: its columns 'Length', 'EffectiveLength', "
          "'TPM', 'NumReads' are measures of that sample, not samples. Join the files of all samples into one table, "
          "one column per sample (their NumReads or est_counts, or their TPM), and read that."}},
        {"r-cells-by-genes.tsv", {}, 0,
         {"Warning: '{file}' may be transposed, with the samples as its rows: its gene names look like cell barcodes, "
          "such as 'AAACCTGAGAAGGCCT-1'. --transpose reads its columns as the genes."},
         {"MALAT1", "ACTB", "GAPDH"}, kBarcodes, {0, 3, 0, 2, 0, 7, 5, 4, 2, 1, 1, 2}},
        {"r-cells-by-genes.tsv", {"--transpose"}, 0, {}, kBarcodes, {"MALAT1", "ACTB", "GAPDH"},
         {0, 2, 5, 1, 3, 0, 4, 1, 0, 7, 2, 2}},
        {"more-samples.tsv", {}, 0,
         {"Warning: '{file}' may be transposed, with the samples as its rows: it has more samples (5) than genes (2). "
          "--transpose reads its columns as the genes."},
         {"S1", "S2", "S3", "S4", "S5"}, {"g1", "g2"}, {1, 2, 3, 4, 5, 5, 3, 2, 4, 1}},
        {"more-samples.tsv", {"--transpose"}, 0,
         {"Note: 1 gene can never be selected, as it has no defined distance: 1 constant (no pearson correlation)."},
         {"g1", "g2"}, {"S1", "S2", "S3", "S4", "S5"}, {1, 5, 2, 3, 3, 2, 4, 4, 5, 1}},
        // Encodings, line ends and separators as spreadsheets and R write them.
        {"utf16.txt", {}, 0,
         {"Note: '{file}' is UTF-16 text (little-endian, with its byte order mark, as spreadsheets write \"Unicode "
          "text\"); it is read as such."},
         {"S1", "S2", "S3"}, kProbes, kValues},
        {"utf16-no-mark.txt", {}, 2,
         {"The input '{file}' is UTF-16 text (little-endian) without its byte order mark; save it as UTF-8 text, or "
          "as UTF-16 with the mark, as spreadsheets write \"Unicode text\"."}},
        {"cr-only.csv", {}, 0,
         {"Note: the lines of '{file}' end in a lone carriage return (CR), as old Mac programs write them; they are "
          "read as line ends.",
          kCommaNote},
         kSamples, kProbes, kValues},
        {"excel-sep.csv", {}, 0,
         {"Note: the first line of '{file}', 'sep=;', names its separator, as spreadsheets write it; it is not part "
          "of the table."},
         {"S1", "S2"}, {"g1", "g2", "g3"}, {1.5, 2, 3, 4.25, 1, 2}},
        {"r-write-table-default.txt", {}, 0,
         {"Note: '{file}' is read as a space-separated table with quoted names (as R's write.table writes it by "
          "default).",
          kRHeaderNote},
         kSamples, kProbes, kValues},
        {"no-break-spaces.csv", {}, 0, {kCommaNote}, {"S1", "S2"}, {"g1", "g2", "g3"}, {1.5, 2, 3, 4, 1, 0.5}},
        {"no-break-space-inside.tsv", {}, 2,
         {"'{file}': line 2, column 2 (sample 'S1'): '1<U+00A0>234' is not a number."}},
        {"matrix.mtx", {}, 2,
         {"The input '{file}' is a Matrix Market file ('%%MatrixMarket matrix coordinate integer general'): a sparse "
          "matrix written as (row, column, value) triples, its gene and cell names in files of their own, none of "
          "them beside it. Give it with its features.tsv (or genes.tsv) and barcodes.tsv beside it, as 10x writes "
          "them (the folder or the .mtx file), or write it as a table of genes by samples (for example in R with "
          "Matrix::readMM and write.table)."}},
        // The formats found from their content, refused where they cannot be read.
        {"soft-family.soft", {}, 2,
         {"The input '{file}' is a GEO SOFT file ('^DATABASE = GeoMiame'): it holds the table of each sample in a "
          "block of its own, not one table of genes by samples. Read the series matrix file instead: "
          "GSE1000_series_matrix.txt.gz, under \"Series Matrix File(s)\" on the series' page "
          "(https://www.ncbi.nlm.nih.gov/geo/query/acc.cgi?acc=GSE1000); it is read as it is, gzip and all."}},
        {"gct-wrong-dimensions.gct", {}, 2,
         {"The input '{file}' is a GCT file whose second line declares 61 genes and 6 samples, but it holds 60 genes "
          "and 6 samples; the file may be cut short."}},
        {"tenx-no-names", {}, 2,
         {"The folder '{file}' holds 'matrix.mtx' but no features.tsv (or genes.tsv), plain or .gz: a 10x-style "
          "folder needs the names of the matrix's rows and columns beside it."}},
        {"tenx-outside", {}, 2,
         {"'{file}/matrix.mtx' of '{file}': line 10, '4 1 7': the entry lies outside the 3 x 3 matrix."}},
    };
    // The table lives until the program ends and is const, so callers may keep references to its
    // rows but have to copy a message before they put a path into it.
    return cases;
}

}  // namespace cli_test
