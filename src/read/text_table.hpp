// The strict table reader of the command-line tool (and of front ends that
// read files themselves): text held in memory, tab-, comma- or
// semicolon-separated, with quoted fields, comment lines and series-matrix
// preambles. Every field is wholly a number or a missing value; anything else
// comes back as a problem that names its line and column, never as a guess.
// Lines are cut into blocks that worker threads parse; the blocks do not
// depend on the number of threads, so neither does anything read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "read/table_reader.hpp"

namespace varnolith {

enum class FieldSeparator { Detect, Tab, Comma, Semicolon };

struct TextTableOptions {
    FieldSeparator separator = FieldSeparator::Detect;
    // "7,59" reads 7.59. Always on for semicolon-separated tables, which is
    // how spreadsheets and R's write.csv2 write decimal commas.
    bool decimalComma = false;
    int threads = 1;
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
    };
    static constexpr int kKinds = 9;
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
    long commentLines = 0;           // '#' lines before the header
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

// One field as the reader takes it, blanks and quotes already removed.
enum class FieldValue { Number, Missing, Bad };
// A number: an optional sign, digits with an optional fraction and exponent,
// or inf/infinity in any case; the value is strtod's in the C locale, bit for
// bit. *marker receives the index in kMissingMarkers of a missing value.
FieldValue parse_field(std::string_view field, bool decimalComma, double *value, int *marker);

}  // namespace varnolith
