// The tab-separated table reader. Errors and doubtful lines come back as
// values, so that each caller reports them in its own words.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnolith {

// A source of lines for the reader's two passes. A line is handed over with
// its end-of-line character, when it has one.
class LineSource {
public:
    virtual ~LineSource() = default;
    // Next line into `line`; false at the end of the input (or on an error,
    // which error() then describes).
    virtual bool next(std::string &line) = 0;
    // Back to the first line; false when that is not possible.
    virtual bool rewind() = 0;
    // Text of the last read error, "" when there was none.
    virtual std::string error() const { return {}; }
};

// Lines of a file opened by path. open() fails with the system's reason.
class FileLineSource final : public LineSource {
public:
    explicit FileLineSource(std::FILE *file) : file_(file) {}
    ~FileLineSource() override;
    FileLineSource(const FileLineSource &) = delete;
    FileLineSource &operator=(const FileLineSource &) = delete;
    // nullptr and the reason in *why when the path cannot be opened for reading.
    static std::unique_ptr<FileLineSource> open(const std::string &path, std::string *why);
    bool next(std::string &line) override;
    bool rewind() override;
    std::string error() const override { return error_; }

private:
    std::FILE *file_;
    char *buffer_ = nullptr;  // getline's buffer, grown to the longest line
    std::size_t capacity_ = 0;
    std::string error_;
};

// Lines of text held in memory (standard input read whole, decompressed data).
class StringLineSource final : public LineSource {
public:
    explicit StringLineSource(std::string text) : text_(std::move(text)) {}
    bool next(std::string &line) override;
    bool rewind() override { pos_ = 0; return true; }

private:
    std::string text_;
    std::size_t pos_ = 0;
};

struct ReadProblem {
    enum class Kind {
        CannotOpen,   // the input cannot be opened or read (text: the reason)
        NoHeader,     // the input holds no header line
        ShortLine,    // fewer fields than the header needs; missing values read as NaN
        LongLine,     // more fields than the header has; the extra fields are ignored
        NotANumber,   // a field with no number at its start; reads as NaN
        Changed,      // the input changed between the two passes
    };
    Kind kind;
    long line = 0;     // 1-based line of the input, 0 when not tied to a line
    int column = 0;    // 1-based field of the line, 0 when not tied to a field
    int found = 0;     // fields found on the line
    int needed = 0;    // fields the header asks for
    std::string text;  // the field, or the system's reason

    // A sentence for a user: "<file>: line 3: 4 fields, 6 needed" and the like.
    std::string describe(const std::string &file) const;
};

struct Table {
    std::vector<std::string> header;    // nCols + 1 fields, the label of the name column first
    std::vector<std::string> rowNames;  // one per data line
    std::vector<double> values;         // row-major, rowNames.size() x nCols
    int nCols = 0;
    int nRows() const { return static_cast<int>(rowNames.size()); }
    double *row(int r) { return values.data() + static_cast<std::size_t>(r) * nCols; }
};

struct ReadOptions {
    bool keepLineEnd = true;  // leave the end-of-line character on a line's last field
    // false: every header field names a data column (R's write.table writes no
    // label for the name column); header then starts with an empty label.
    bool headerHasLabel = true;
    std::size_t maxProblems = 1000;  // problems kept in detail; all are counted
};

struct ReadResult {
    Table table;
    std::optional<ReadProblem> error;   // set when nothing usable was read
    std::vector<ReadProblem> problems;  // doubtful lines and fields, in input order
    std::size_t problemCount = 0;       // all problems, also those beyond maxProblems
};

// Reads a table in two passes over `source`: the first counts the data lines,
// the second fills arrays sized exactly. Empty lines are skipped.
ReadResult read_table(LineSource &source, const ReadOptions &options = {});

// Reads the table at `path`; CannotOpen when it cannot be opened.
ReadResult read_table_file(const std::string &path, const ReadOptions &options = {});

// Parses a field as the C library's atof does, but a field with no number at
// its start gives NaN; inf, infinity and nan (any case) read as such. *ok is
// false for a field with no number.
double parse_number(const char *field, bool *ok);

}  // namespace varnolith
