/*
 * Reads a tab-separated table of numbers under one header line into a Table, in two passes over a
 * line source: the first counts the data lines, the second fills arrays sized from that count. The
 * source, a file or a string, must therefore be able to rewind and give the same lines again.
 * Failures that stop the read go into the result's error, while faults of single lines or fields
 * are collected as problems and the read goes on.
 */
#include "read/table_reader.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "read/split.hpp"

namespace varnolith {

FileLineSource::~FileLineSource() {
    if (file_) std::fclose(file_);
    // getline allocates and grows this buffer with malloc, so it has to go back through free.
    std::free(buffer_);
}

std::unique_ptr<FileLineSource> FileLineSource::open(const std::string &path, std::string *why) {
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (!f) {
        if (why) *why = std::strerror(errno);
        return nullptr;
    }
    // A folder opens for reading on some systems and then fails at the first read.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        if (why) *why = std::strerror(EISDIR);
        return nullptr;
    }
    // From here on the source owns the handle, and its destructor closes it.
    return std::make_unique<FileLineSource>(f);
}

bool FileLineSource::next(std::string &line) {
    line.clear();
    // getline counts the bytes it read: a NUL byte inside a line stays one
    // byte of it, where a C-string read would drop the rest of the line and
    // join the next one to it.
    const ssize_t n = ::getline(&buffer_, &capacity_, file_);
    // The line keeps its '\n', so a blank line still differs from the end of the input.
    if (n >= 0) {
        line.assign(buffer_, static_cast<std::size_t>(n));
        return true;
    }
    // getline returns -1 both at the end and on a failure; only the stream's error flag tells them
    // apart.
    if (std::ferror(file_)) error_ = std::strerror(errno);
    return false;
}

// Returns false on input that cannot seek, such as a pipe.
bool FileLineSource::rewind() {
    std::clearerr(file_);
    return std::fseek(file_, 0, SEEK_SET) == 0;
}

bool StringLineSource::next(std::string &line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', pos_);
    // The newline belongs to the line: "a\nb" gives "a\n" and then "b", as the file source would.
    const std::size_t stop = end == std::string::npos ? text_.size() : end + 1;
    line.assign(text_, pos_, stop - pos_);
    pos_ = stop;
    return true;
}

std::string ReadProblem::describe(const std::string &file) const {
    const std::string at = file + ": line " + std::to_string(line);
    switch (kind) {
    case Kind::CannotOpen: return file + ": cannot be read: " + text;
    case Kind::NoHeader: return file + ": the input is empty; a header line of column names is needed";
    case Kind::ShortLine:
        return at + " has " + std::to_string(found) + " fields where " + std::to_string(needed) +
               " are needed";
    case Kind::LongLine:
        return at + " has " + std::to_string(found) + " fields where the header has " +
               std::to_string(needed);
    case Kind::NotANumber:
        return at + ", field " + std::to_string(column) + ": '" + text + "' is not a number";
    case Kind::Changed: return file + ": " + text;
    }
    return file;
}

double parse_number(const char *field, bool *ok) {
    char *end = nullptr;
    const double v = std::strtod(field, &end);
    const bool number = end != field;
    if (ok) *ok = number;
    return number ? v : NAN;
}

namespace {

bool is_empty_line(const std::string &line) { return line == "\n" || line == "\r\n"; }

// The view points into `line` and is valid only until that string changes. '\n' must go first,
// since the '\r' of a "\r\n" end stands before it.
std::string_view content(const std::string &line, bool keepLineEnd) {
    std::string_view v(line);
    if (keepLineEnd) return v;
    if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
    if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
    return v;
}

struct ProblemLog {
    ReadResult &result;
    const ReadOptions &options;
    void add(ReadProblem p) {
        // Counts every problem, also those beyond maxProblems that are not kept.
        ++result.problemCount;
        if (result.problems.size() < options.maxProblems) result.problems.push_back(std::move(p));
    }
};

}  // namespace

ReadResult read_table(LineSource &source, const ReadOptions &options) {
    ReadResult result;
    Table &t = result.table;
    ProblemLog log{result, options};
    std::string line;

    // To be asked once next() has returned false: an empty error text means a plain end of input.
    auto failed_read = [&]() -> bool {
        const std::string why = source.error();
        if (why.empty()) return false;
        result.error = ReadProblem{ReadProblem::Kind::CannotOpen, 0, 0, 0, 0, why};
        return true;
    };

    if (!source.next(line)) {
        if (!failed_read()) result.error = ReadProblem{ReadProblem::Kind::NoHeader, 0, 0, 0, 0, {}};
        return result;
    }
    const std::string header = line;
    // header[0] is the label of the row names. Without one, "s1\ts2" becomes {"", "s1", "s2"}, and
    // nCols is 2 either way.
    if (!options.headerHasLabel) t.header.emplace_back();
    for (const auto f : split_fields(content(header, options.keepLineEnd), "\t")) t.header.emplace_back(f);
    // A header of tabs alone has no field at all; its label is then empty, so
    // that the header still holds nCols + 1 fields.
    if (t.header.empty()) t.header.emplace_back();
    t.nCols = static_cast<int>(t.header.size()) - 1;

    // First pass: count the data lines, so that every array is sized once.
    std::size_t nRows = 0;
    while (source.next(line))
        if (!is_empty_line(line)) ++nRows;
    if (failed_read()) return result;

    if (!source.rewind() || !source.next(line) || line != header) {
        result.error = ReadProblem{ReadProblem::Kind::Changed, 0, 0, 0, 0,
                                   "the input cannot be read a second time, or changed while it was read"};
        return result;
    }
    t.rowNames.reserve(nRows);
    // Cells that a short line never reaches stay NAN.
    t.values.assign(nRows * static_cast<std::size_t>(t.nCols), NAN);

    // Second pass: fill the rows.
    const int needed = t.nCols + 1;
    long lineNumber = 1;
    std::size_t row = 0;
    bool extraLines = false;
    while (source.next(line)) {
        ++lineNumber;
        if (is_empty_line(line)) continue;
        // A line beyond the first count would be written past the end of `values`.
        if (row == nRows) {
            extraLines = true;
            break;
        }
        const auto fields = split_fields(content(line, options.keepLineEnd), "\t");
        const int found = static_cast<int>(fields.size());
        t.rowNames.emplace_back(found > 0 ? fields[0] : std::string_view{});
        double *values = t.values.data() + row * static_cast<std::size_t>(t.nCols);
        if (found < needed) log.add({ReadProblem::Kind::ShortLine, lineNumber, 0, found, needed, {}});
        else if (found > needed) log.add({ReadProblem::Kind::LongLine, lineNumber, 0, found, needed, {}});
        std::string field;
        // With needed = 4, a line of 3 fields fills two values, and one of 6 fills three and drops
        // the rest.
        for (int j = 1; j < needed && j < found; ++j) {
            // strtod needs a terminating NUL, which a view into the line lacks.
            field.assign(fields[static_cast<std::size_t>(j)]);
            bool ok = true;
            values[j - 1] = parse_number(field.c_str(), &ok);
            if (!ok) {
                // The line end kept on a last field is no part of what the user wrote.
                while (!field.empty() && (field.back() == '\n' || field.back() == '\r')) field.pop_back();
                // j + 1 counts fields from 1, with the row name as field 1.
                log.add({ReadProblem::Kind::NotANumber, lineNumber, j + 1, found, needed, field});
            }
        }
        ++row;
    }
    if (failed_read()) return result;
    if (row != nRows || extraLines) {
        result.error = ReadProblem{ReadProblem::Kind::Changed, 0, 0, 0, 0,
                                   "the input changed while it was read (" + std::to_string(nRows) +
                                       " data lines at first, then " +
                                       (extraLines ? "more" : std::to_string(row)) + ")"};
        // No partly filled rows are handed out; the header and the logged problems stay.
        t.rowNames.clear();
        t.values.clear();
    }
    return result;
}

ReadResult read_table_file(const std::string &path, const ReadOptions &options) {
    std::string why;
    auto source = FileLineSource::open(path, &why);
    if (!source) {
        ReadResult r;
        r.error = ReadProblem{ReadProblem::Kind::CannotOpen, 0, 0, 0, 0, why};
        return r;
    }
    return read_table(*source, options);
}

}  // namespace varnolith
