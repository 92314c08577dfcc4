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

struct InputCase {
    const char *file;
    std::vector<std::string> options;   // --sep NAME, --decimal-comma, --log2
    int status;                         // the tool's exit status
    std::vector<std::string> messages;  // errors; or the notes and warnings, in order
    std::vector<std::string> samples = {};
    std::vector<std::string> genes = {};
    std::vector<double> values = {};    // row-major; NAN for a missing value
};

inline void PrintTo(const InputCase &c, std::ostream *os) { *os << c.file; }

inline const std::vector<std::string> kSamples = {"S1", "S2", "S3"};
inline const std::vector<std::string> kProbes = {"1007_s_at", "1053_at", "117_at", "121_at"};
inline const std::vector<double> kValues = {7.59, 6.5, 8.25, 5.25, 0.001, 4.5, -0.125, 3.75, 2, 12, 11.5, 10.125};

inline std::vector<double> with_missing(std::vector<double> v, std::vector<int> at) {
    for (const int i : at) v[static_cast<std::size_t>(i)] = NAN;
    return v;
}

inline std::vector<double> log2_plus_one_of(std::vector<double> v) {
    for (double &x : v) x = std::log2(x + 1.0);
    return v;
}

inline const std::string kRHeaderNote =
    "Note: the header of '{file}' has one field fewer than its data lines, as R's write.table writes it; all 3 "
    "header fields are read as sample names.";

inline const std::string kDecimalCommaHint = " It has a decimal comma: read such a table with --decimal-comma.";

inline const std::vector<InputCase> &input_cases() {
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
        {"odd-numbers.csv", {}, 0,
         {"Note: '{file}' is read as a comma-separated table (as R's write.csv and spreadsheets write it)."},
         {"S1", "S2"}, {"g1", "g2", "g3"}, {150, -INFINITY, 2, INFINITY, 1, 0.5}},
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
    };
    return cases;
}

}  // namespace cli_test
