// The strict table reader of the command-line tool (and of front ends that
// read files themselves): text held in memory (UTF-8, lines ending in LF or
// CR LF: decode_text in text_encoding.hpp converts the rest), tab-, comma-,
// semicolon- or, with quoted names as R writes them, space-separated, with
// quoted fields, comment lines, a spreadsheet's "sep=" line and series-matrix
// preambles. Every field is wholly a number or a missing value; anything else
// comes back as a problem that names its line and column, never as a guess.
// Lines are cut into blocks that worker threads parse; the blocks do not
// depend on the number of threads, so neither does anything read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "read/table_reader.hpp"

namespace varnolith {

enum class FieldSeparator { Detect, Tab, Comma, Semicolon, Space };

struct TextTableOptions {
    FieldSeparator separator = FieldSeparator::Detect;
    // "7,59" reads 7.59. On by itself for semicolon-separated tables, which is
    // how spreadsheets and R's write.csv2 write decimal commas, unless no
    // value holds a comma and some hold a point: those are decimal points.
    bool decimalComma = false;
    // ',' or '.': digits grouped in threes by it ("1,234,567") read as one
    // number; 0: none.
    char thousands = 0;
    int threads = 1;
    // Called, from the reader's threads, with each byte range [begin, end)
    // of the text that the reader has just gone over: a caller whose text
    // maps a file may let those pages go, and they come back from the file
    // if read again. The reader goes over each range twice (its lines
    // counted, then its values read), a third time only to read the values
    // again (a semicolon table with decimal points).
    std::function<void(std::size_t, std::size_t)> passedOver;
};

struct TextTableProblem {
    enum class Kind {
        Binary,         // not text; `text` says what it looks like, never its bytes
        Empty,          // no header line
        NoTable,        // a series-matrix preamble without "!series_matrix_table_begin"
        OneColumn,      // the header holds a single field; `text` is that field
        UnclosedQuote,  // a quoted field not closed on its line
        FieldCount,     // `found` fields where `expected` were
        NotANumber,     // `text` is the field, blanks trimmed
        NameWithSpace,  // `text` is the name
        EmptyName,      // the first field of a data line is empty
        Infinite,       // `text` is a value written as infinite (inf, -Inf)
        OutOfRange,     // `text` is beyond the double range (found 1) or nearer 0 than it (found -1)
        NoHeader,       // the first line reads as a gene's values; `text` is that line
        MatrixMarket,   // a Matrix Market file; `text` is its first line
        SeparatorLine,  // a "sep=" line names a separator the reader has not; `text` is the line
        Utf16,          // UTF-16 text without its byte order mark
    };
    static constexpr int kKinds = 15;
    Kind kind;
    long line = 0;      // 1-based line of the input, 0 when not tied to one
    int column = 0;     // 1-based field of the line, 0 when not tied to one
    int found = 0;
    int expected = 0;
    std::string text;
};

// The missing markers of common exports (R, pandas, spreadsheets), the empty
// field first. A field that is exactly one of these reads as NaN.
inline constexpr std::array<std::string_view, 19> kMissingMarkers = {
    "", "NA", "NaN", "nan", "null", "NULL", "#N/A", "N/A", "n/a", "<NA>", "None",
    "#NA", "#N/A N/A", "-NaN", "-nan", "1.#IND", "-1.#IND", "1.#QNAN", "-1.#QNAN"};

// How the table was understood.
struct TextTableFacts {
    FieldSeparator separator = FieldSeparator::Tab;
    bool separatorDetected = false;  // not given by the caller
    bool decimalComma = false;
    bool rStyleHeader = false;       // the header has no label for the name column
    bool seriesMatrix = false;
    bool gct = false;                // a GCT 1.2 file: "#1.2", its dimensions, its header
    std::string gctDimensions;       // the GCT file's second line
    long commentLines = 0;           // '#' lines before the header, not counting one read as it
    bool headerInComment = false;    // the header is a '#' line (with the data lines' field count)
    std::string separatorLine;       // a first line such as "sep=," that gave the separator
    bool headerTrailingSeparator = false;  // the header alone ended in a separator, left out
    // Columns of gene annotation after the name column (Chr, Start, End,
    // Strand, Length, as featureCounts writes them), by their header names:
    // left out of the table.
    std::vector<std::string> annotationColumns;
    // Per sample column of the table: bit i, kMissingMarkers[i] occurs in it.
    std::vector<std::uint32_t> columnMarkers;
    long missing = 0;                // fields read as missing values
    long rowsWithMissing = 0;
    std::uint32_t markersSeen = 0;   // bit i: kMissingMarkers[i] occurs
    long dataLines = 0;
    long linesAgreeing = 0;          // data lines with the field count of the header
    // What the values and names look like, gathered while they are read.
    long constantRows = 0;           // rows of one value throughout (no missing one)
    bool wholeNonNegative = true;    // every value read is a whole number >= 0
    double largest = 0;              // the largest value, when wholeNonNegative
    bool numericNames = true;        // every gene name reads as a number ...
    bool fractionalName = false;     // ... and one of them has a fraction
    // Fields that are not numbers, by what they hold: the hints of the
    // tool's messages are told by the table as a whole.
    long commaFields = 0;            // holding a comma (no decimal comma)
    long groupedCommaFields = 0;     // ... of them digits grouped in threes: 1,234 or 1,234.5
    long decimalCommaFields = 0;     // ... a comma followed by other than three digits: 7,59
    long pointFields = 0;            // holding a point (with the decimal comma)
    long groupedPointFields = 0;     // ... digits grouped in threes: 1.234 or 1.234,5
    long decimalPointFields = 0;     // ... numbers with a decimal point: 7.59
};

struct TextTableResult {
    Table table;  // only its header when `problems` is not empty
    TextTableFacts facts;
    // Not empty: the table cannot be used. The first kKeptProblems of each
    // kind, in input order; problemCounts holds them all.
    std::vector<TextTableProblem> problems;
    std::array<long, TextTableProblem::kKinds> problemCounts{};
    long count(TextTableProblem::Kind k) const { return problemCounts[static_cast<std::size_t>(k)]; }
};

inline constexpr std::size_t kKeptProblems = 5;

TextTableResult read_text_table(std::string_view text, const TextTableOptions &options = {});

// The rows' facts (missing values, constant rows, whole numbers, the largest,
// numeric names) of a table filled by another reader, counted as the parse
// counts them.
void recount_facts(TextTableResult &r);

// Leaves the given sample columns (0-based, ascending) out of the table and
// counts its rows' facts anew.
void leave_out_columns(TextTableResult &r, const std::vector<int> &columns);

// Genes become samples and samples genes: the header's sample names are the
// gene names, the gene names the sample names; the rows' facts are counted anew.
void transpose_table(TextTableResult &r);

// One field as the reader takes it, blanks and quotes already removed.
enum class FieldValue { Number, Missing, Bad };
// A number: an optional sign, digits with an optional fraction and exponent,
// or inf/infinity in any case; the value is strtod's in the C locale, bit for
// bit. *marker receives the index in kMissingMarkers of a missing value.
FieldValue parse_field(std::string_view field, bool decimalComma, double *value, int *marker);

}  // namespace varnolith
