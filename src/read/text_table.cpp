#include "read/text_table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/worker_pool.hpp"
#include "read/gene_names.hpp"

// Debian's libfast-float-dev: the same correctly rounded conversion as the
// C++ library's from_chars (which is built on it), but inlined: reading ALL on
// one thread takes 36 ms instead of 41. VARNOLITH_NO_FAST_FLOAT compares the two.
#if __has_include(<fast_float/fast_float.h>) && !defined(VARNOLITH_NO_FAST_FLOAT)
#include <fast_float/fast_float.h>
#define VARNOLITH_FAST_FLOAT 1
#endif

namespace varnolith {

namespace {

using Kind = TextTableProblem::Kind;

// A block of about this many bytes of lines is one task: on ALL (27 MB,
// 12625 lines) 256 KiB gives ~100 tasks, enough to even out the 15 threads of
// the 15-core AMD EPYC it was measured on.
constexpr std::size_t kBlockBytes = 256 * 1024;

bool is_blank(char c) { return c == ' ' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

int marker_index(std::string_view s) {
    for (std::size_t i = 0; i < kMissingMarkers.size(); ++i)
        if (kMissingMarkers[i] == s) return static_cast<int>(i);
    return -1;
}

// Values out of the double range: from_chars may leave them unset where
// strtod gives ±HUGE_VAL or a denormal/zero; take strtod's (the tool never
// leaves the C locale, and R keeps LC_NUMERIC at C).
double strtod_of(std::string_view s) {
    std::string copy(s);
    return std::strtod(copy.c_str(), nullptr);
}

// Converts the longest number at the start of [p, e) as strtod would;
// `end` is where it stopped, p when there is none. Both libraries take no
// leading '+' and no blank, and read inf, infinity and nan in any case.
struct Conversion {
    const char *end;
    bool inRange;
};

Conversion convert(const char *p, const char *e, double *value) {
#ifdef VARNOLITH_FAST_FLOAT
    const auto r = fast_float::from_chars(p, e, *value, fast_float::chars_format::general);
#else
    const auto r = std::from_chars(p, e, *value, std::chars_format::general);
#endif
    if (r.ec == std::errc::invalid_argument) return {p, true};
    return {r.ptr, r.ec == std::errc()};
}

FieldValue parse_plain(std::string_view s, double *value) {
    const char *p = s.data();
    const char *e = p + s.size();
    if (p != e && *p == '+') {
        ++p;
        if (p != e && (*p == '+' || *p == '-')) return FieldValue::Bad;
    }
    if (p == e) return FieldValue::Bad;
    // chars_format::general: no hexadecimal.
    const Conversion c = convert(p, e, value);
    if (c.end != e || c.end == p) return FieldValue::Bad;
    if (!c.inRange) *value = strtod_of(s);
    if (std::isnan(*value)) return FieldValue::Bad;  // only the listed markers are missing values
    return FieldValue::Number;
}

}  // namespace

FieldValue parse_field(std::string_view field, bool decimalComma, double *value, int *marker) {
    if (!decimalComma) {
        if (parse_plain(field, value) == FieldValue::Number) return FieldValue::Number;
    } else if (field.find('.') == std::string_view::npos) {
        // With a decimal comma a point is no decimal mark (and may be one of
        // thousands): such a field is refused rather than misread.
        if (field.find(',') == std::string_view::npos) {
            if (parse_plain(field, value) == FieldValue::Number) return FieldValue::Number;
        } else if (field.size() <= 128) {
            char buffer[128];
            std::memcpy(buffer, field.data(), field.size());
            std::replace(buffer, buffer + field.size(), ',', '.');
            if (parse_plain({buffer, field.size()}, value) == FieldValue::Number) return FieldValue::Number;
        }
    }
    const int m = marker_index(field);
    if (m < 0) return FieldValue::Bad;
    *value = NAN;
    if (marker) *marker = m;
    return FieldValue::Missing;
}

namespace {

// Where the table proper lies in the text, and what came before it.
struct Layout {
    std::size_t header = 0;     // first byte of the header line
    std::size_t headerEnd = 0;  // its line end
    std::size_t body = 0;       // first byte after the header line
    std::size_t end = 0;        // end of the table's lines
    long headerLine = 0;        // 1-based
    long commentLines = 0;
    bool seriesMatrix = false;
};

std::size_t line_end(std::string_view text, std::size_t from) {
    const std::size_t n = text.find('\n', from);
    return n == std::string_view::npos ? text.size() : n;
}

std::string_view line_at(std::string_view text, std::size_t from, std::size_t end) {
    std::string_view l = text.substr(from, end - from);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
}

bool is_blank_line(std::string_view l) { return l.find_first_not_of(" \r") == std::string_view::npos; }

std::optional<TextTableProblem> find_layout(std::string_view text, Layout &out) {
    std::size_t pos = 0;
    long line = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // a UTF-8 mark that spreadsheets write
    bool inMatrix = false;
    while (pos < text.size()) {
        const std::size_t end = line_end(text, pos);
        const std::string_view l = line_at(text, pos, end);
        ++line;
        const std::size_t next = end < text.size() ? end + 1 : end;
        if (!l.empty() && l[0] == '!') {
            out.seriesMatrix = true;
            if (l.starts_with("!series_matrix_table_begin")) inMatrix = true;
        } else if (out.seriesMatrix && !inMatrix) {
            // Between metadata lines of a series matrix: blank or stray lines.
        } else if (!l.empty() && l[0] == '#') {
            ++out.commentLines;
        } else if (!is_blank_line(l)) {
            out.header = pos;
            out.headerEnd = end;
            out.body = next;
            out.headerLine = line;
            out.end = text.size();
            if (out.seriesMatrix) {
                const std::size_t stop = text.find("\n!series_matrix_table_end", end);
                if (stop != std::string_view::npos) out.end = stop + 1;
            }
            return std::nullopt;
        }
        pos = next;
    }
    if (out.seriesMatrix && !inMatrix)
        return TextTableProblem{Kind::NoTable, 0, 0, 0, 0, {}};
    return TextTableProblem{Kind::Empty, 0, 0, 0, 0, {}};
}

// What no text table holds: a NUL byte, or control bytes other than the
// blanks of text. `text` describes the data without showing them.
std::optional<TextTableProblem> binary_problem(std::string_view text) {
    const auto say = [](std::string what) { return TextTableProblem{Kind::Binary, 0, 0, 0, 0, std::move(what)}; };
    if (text.starts_with("PK\x03\x04")) return say("a zip archive (a spreadsheet workbook such as .xlsx is one)");
    if (text.size() > 10 && text.starts_with("BZh") && text.substr(4, 6) == "1AY&SY") return say("bzip2-compressed data");
    if (text.starts_with("\xFD" "7zXZ")) return say("xz-compressed data");
    if (text.starts_with("\x28\xB5\x2F\xFD")) return say("zstd-compressed data");
    if (text.starts_with("\xD0\xCF\x11\xE0")) return say("an old-style office document (.xls)");
    if (text.starts_with("%PDF-")) return say("a PDF document");
    if (const void *nul = std::memchr(text.data(), 0, text.size()))
        return say("binary data (a NUL byte at offset " +
                   std::to_string(static_cast<const char *>(nul) - text.data()) + ")");
    const std::string_view start = text.substr(0, 1 << 16);
    const auto control = std::count_if(start.begin(), start.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != '\v';
    });
    if (control > 0) return say("binary data (" + std::to_string(control) + " control bytes in its first " +
                                std::to_string(start.size()) + " bytes)");
    return std::nullopt;
}

// Separator bytes outside quotes.
long count_outside_quotes(std::string_view l, char c) {
    long n = 0;
    bool quoted = false;
    for (const char x : l) {
        if (x == '"') quoted = !quoted;
        else if (x == c && !quoted) ++n;
    }
    return n;
}

FieldSeparator detect_separator(std::string_view header) {
    if (header.find('\t') != std::string_view::npos) return FieldSeparator::Tab;
    const long commas = count_outside_quotes(header, ',');
    const long semicolons = count_outside_quotes(header, ';');
    if (semicolons > 0 && semicolons >= commas) return FieldSeparator::Semicolon;
    if (commas > 0) return FieldSeparator::Comma;
    return FieldSeparator::Tab;
}

char separator_char(FieldSeparator s) {
    switch (s) {
    case FieldSeparator::Comma: return ',';
    case FieldSeparator::Semicolon: return ';';
    default: return '\t';
    }
}

// Cuts one line (without its line end) into fields. A quoted field loses its
// quotes and reads a doubled quote as one; it is unquoted into `scratch`,
// which the views then point into, so `scratch` is reserved for the whole line.
class FieldCutter {
public:
    explicit FieldCutter(char sep) : sep_(sep) {}

    // False when a quoted field is not closed before the end of the line, or
    // text follows its closing quote; *badColumn is then its 1-based field.
    bool cut(std::string_view line, std::vector<std::string_view> &fields, int *badColumn) {
        fields.clear();
        scratch_.clear();
        scratch_.reserve(line.size());
        std::size_t pos = 0;
        for (;;) {
            std::size_t lead = pos;
            while (lead < line.size() && line[lead] == ' ') ++lead;
            if (lead < line.size() && line[lead] == '"') {
                if (!quoted(line, lead, fields, pos)) {
                    *badColumn = static_cast<int>(fields.size()) + 1;
                    return false;
                }
            } else {
                const std::size_t stop = line.find(sep_, pos);
                const std::size_t end = stop == std::string_view::npos ? line.size() : stop;
                fields.push_back(trim(line.substr(pos, end - pos)));
                pos = end;
            }
            if (pos >= line.size()) return true;
            ++pos;  // the separator
        }
    }

private:
    bool quoted(std::string_view line, std::size_t open, std::vector<std::string_view> &fields, std::size_t &pos) {
        const std::size_t first = scratch_.size();
        std::size_t i = open + 1;
        for (;;) {
            const std::size_t q = line.find('"', i);
            if (q == std::string_view::npos) return false;
            scratch_.append(line.substr(i, q - i));
            if (q + 1 < line.size() && line[q + 1] == '"') {
                scratch_.push_back('"');
                i = q + 2;
                continue;
            }
            i = q + 1;
            break;
        }
        while (i < line.size() && line[i] == ' ') ++i;
        if (i < line.size() && line[i] != sep_) return false;
        fields.emplace_back(scratch_.data() + first, scratch_.size() - first);
        pos = i;
        return true;
    }

    char sep_;
    std::string scratch_;
};

struct Block {
    std::size_t begin = 0, end = 0;  // bytes of whole lines
    long lines = 0;                  // all lines, blank ones included
    long rows = 0;                   // data lines
    long firstLine = 0;              // 1-based line number of the first line
    long firstRow = 0;
    // Filled by the parse.
    std::vector<TextTableProblem> problems;
    std::array<long, TextTableProblem::kKinds> counts{};
    long missing = 0, rowsWithMissing = 0, agreeing = 0;
    std::uint32_t markers = 0;
    long constantRows = 0;
    bool wholeNonNegative = true, numericNames = true, fractionalName = false;
    double largest = 0;

    void add(TextTableProblem p) {
        const auto k = static_cast<std::size_t>(p.kind);
        if (counts[k]++ < static_cast<long>(kKeptProblems)) problems.push_back(std::move(p));
    }
};

std::vector<Block> cut_blocks(std::string_view text, std::size_t begin, std::size_t end) {
    std::vector<Block> blocks;
    while (begin < end) {
        std::size_t stop = std::min(end, begin + kBlockBytes);
        if (stop < end) {
            const std::size_t nl = text.find('\n', stop - 1);
            stop = nl == std::string_view::npos || nl >= end ? end : nl + 1;
        }
        Block b;
        b.begin = begin;
        b.end = stop;
        blocks.push_back(std::move(b));
        begin = stop;
    }
    return blocks;
}

void count_lines(std::string_view text, Block &b) {
    std::size_t pos = b.begin;
    while (pos < b.end) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos || nl >= b.end ? b.end : nl;
        ++b.lines;
        if (!is_blank_line(text.substr(pos, end - pos))) ++b.rows;
        pos = end + 1;
    }
}

struct ParseShape {
    char sep;
    bool decimalComma;
    int expected;  // fields per data line
    int nCols;
};

// The common line: an unquoted name without blanks at its ends, then exactly
// the expected number of plain numbers, one separator apart. False for
// anything else, which the general path then reads (and explains).
bool parse_plain_line(std::string_view l, const ParseShape &shape, std::string &name, double *values) {
    if (shape.decimalComma || l.empty() || l.front() == '"' || l.front() == ' ') return false;
    const char *p = l.data();
    const char *e = p + l.size();
    const char *nameEnd = static_cast<const char *>(std::memchr(p, shape.sep, l.size()));
    if (!nameEnd || nameEnd == p || nameEnd[-1] == ' ') return false;
    const char *q = nameEnd + 1;
    for (int j = 0; j < shape.nCols; ++j) {
        const Conversion c = convert(q, e, &values[j]);
        if (c.end == q || !c.inRange || std::isnan(values[j])) return false;
        if (j + 1 < shape.nCols) {
            if (c.end == e || *c.end != shape.sep) return false;
            q = c.end + 1;
        } else if (c.end != e) {
            return false;
        }
    }
    name.assign(p, nameEnd);
    return true;
}

// A whole number in the range where doubles hold every integer exactly; the
// conversion is one instruction where floor() would be a library call.
bool is_whole(double v) {
    return v >= -9007199254740992.0 && v <= 9007199254740992.0 && v == static_cast<double>(static_cast<long long>(v));
}

// The facts of one row that the reader's callers judge a table by.
void look_at_row(std::string_view name, const double *values, int n, Block &b) {
    if (n > 0 && !std::isnan(values[0]) && std::all_of(values, values + n, [&](double v) { return v == values[0]; }))
        ++b.constantRows;
    if (b.wholeNonNegative)
        for (int j = 0; j < n; ++j) {
            const double v = values[j];
            if (std::isnan(v)) continue;
            if (v < 0 || !is_whole(v)) {
                b.wholeNonNegative = false;
                break;
            }
            b.largest = std::max(b.largest, v);
        }
    if (b.numericNames) {
        double v = 0;
        if (parse_field(name, false, &v, nullptr) == FieldValue::Number) b.fractionalName |= !is_whole(v) && !std::isinf(v);
        else b.numericNames = false;
    }
}

void parse_block(std::string_view text, const ParseShape &shape, Block &b, Table &t) {
    FieldCutter cutter(shape.sep);
    std::vector<std::string_view> fields;
    fields.reserve(static_cast<std::size_t>(shape.expected) + 1);
    long line = b.firstLine;
    std::size_t row = static_cast<std::size_t>(b.firstRow);
    for (std::size_t pos = b.begin; pos < b.end; ++line) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos || nl >= b.end ? b.end : nl;
        const std::string_view l = line_at(text, pos, end);
        pos = end + 1;
        if (is_blank_line(l)) continue;
        std::string &name = t.rowNames[row];
        double *values = t.values.data() + row * static_cast<std::size_t>(shape.nCols);
        ++row;
        if (parse_plain_line(l, shape, name, values)) {
            ++b.agreeing;
            if (holds_white_space(name)) b.add({Kind::NameWithSpace, line, 1, 0, 0, name});
            look_at_row(name, values, shape.nCols, b);
            continue;
        }
        int badColumn = 0;
        const bool closed = cutter.cut(l, fields, &badColumn);
        if (!closed) {
            b.add({Kind::UnclosedQuote, line, badColumn, 0, 0, {}});
            continue;
        }
        const int found = static_cast<int>(fields.size());
        if (found != shape.expected) b.add({Kind::FieldCount, line, 0, found, shape.expected, {}});
        else ++b.agreeing;
        name.assign(fields[0]);
        if (name.empty()) b.add({Kind::EmptyName, line, 1, 0, 0, {}});
        if (holds_white_space(name)) b.add({Kind::NameWithSpace, line, 1, 0, 0, name});
        const int n = std::min(found, shape.expected);
        long missingHere = 0;
        for (int j = 1; j < n; ++j) {
            int marker = 0;
            const std::string_view f = fields[static_cast<std::size_t>(j)];
            switch (parse_field(f, shape.decimalComma, &values[j - 1], &marker)) {
            case FieldValue::Number: break;
            case FieldValue::Missing:
                ++missingHere;
                b.markers |= std::uint32_t{1} << marker;
                break;
            case FieldValue::Bad: b.add({Kind::NotANumber, line, j + 1, 0, 0, std::string(f)}); break;
            }
        }
        b.missing += missingHere;
        b.rowsWithMissing += missingHere > 0;
        if (found == shape.expected) look_at_row(name, values, shape.nCols, b);
    }
}

TextTableResult failed(TextTableProblem p) {
    TextTableResult r;
    r.problemCounts[static_cast<std::size_t>(p.kind)] = 1;
    r.problems.push_back(std::move(p));
    return r;
}

}  // namespace

TextTableResult read_text_table(std::string_view text, const TextTableOptions &options) {
    if (auto p = binary_problem(text)) return failed(std::move(*p));
    Layout layout;
    if (auto p = find_layout(text, layout)) return failed(std::move(*p));

    TextTableResult result;
    TextTableFacts &facts = result.facts;
    facts.seriesMatrix = layout.seriesMatrix;
    facts.commentLines = layout.commentLines;
    const std::string_view headerLine = line_at(text, layout.header, layout.headerEnd);
    facts.separatorDetected = options.separator == FieldSeparator::Detect;
    facts.separator = facts.separatorDetected ? detect_separator(headerLine) : options.separator;
    facts.decimalComma = options.decimalComma || facts.separator == FieldSeparator::Semicolon;

    const char sep = separator_char(facts.separator);
    FieldCutter cutter(sep);
    std::vector<std::string_view> fields;
    int badColumn = 0;
    if (!cutter.cut(headerLine, fields, &badColumn))
        return failed({Kind::UnclosedQuote, layout.headerLine, badColumn, 0, 0, {}});
    Table &t = result.table;
    t.header.assign(fields.begin(), fields.end());
    if (t.header.size() == 1) {
        TextTableResult one = failed({Kind::OneColumn, layout.headerLine, 0, 1, 0, t.header[0]});
        one.facts = facts;
        return one;
    }

    WorkerPool pool(std::max(1, options.threads));
    std::vector<Block> blocks = cut_blocks(text, layout.body, layout.end);
    pool.run(blocks.size(), [&](std::size_t i) { count_lines(text, blocks[i]); });
    long line = layout.headerLine + 1, rows = 0;
    for (auto &b : blocks) {
        b.firstLine = line;
        b.firstRow = rows;
        line += b.lines;
        rows += b.rows;
    }
    facts.dataLines = rows;
    facts.numericNames = rows > 0;

    // R's write.table writes no label for the name column: the data lines
    // then hold one field more than the header. The first data line decides.
    int expected = static_cast<int>(t.header.size());
    for (const auto &b : blocks) {
        if (b.rows == 0) continue;
        std::size_t pos = b.begin;
        std::string_view l;
        do {
            const std::size_t end = std::min(line_end(text, pos), b.end);
            l = line_at(text, pos, end);
            pos = end + 1;
        } while (is_blank_line(l));
        if (cutter.cut(l, fields, &badColumn) && fields.size() == t.header.size() + 1) {
            facts.rStyleHeader = true;
            t.header.insert(t.header.begin(), std::string());
            ++expected;
        }
        break;
    }
    t.nCols = expected - 1;
    t.rowNames.resize(static_cast<std::size_t>(rows));
    t.values.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(t.nCols));

    const ParseShape shape{sep, facts.decimalComma, expected, t.nCols};
    pool.run(blocks.size(), [&](std::size_t i) { parse_block(text, shape, blocks[i], t); });

    std::array<std::size_t, TextTableProblem::kKinds> kept{};
    for (auto &b : blocks) {
        facts.missing += b.missing;
        facts.rowsWithMissing += b.rowsWithMissing;
        facts.markersSeen |= b.markers;
        facts.linesAgreeing += b.agreeing;
        facts.constantRows += b.constantRows;
        facts.wholeNonNegative = facts.wholeNonNegative && b.wholeNonNegative;
        facts.largest = std::max(facts.largest, b.largest);
        facts.numericNames = facts.numericNames && b.numericNames;
        facts.fractionalName = facts.fractionalName || b.fractionalName;
        for (auto &p : b.problems)
            if (kept[static_cast<std::size_t>(p.kind)]++ < kKeptProblems) result.problems.push_back(std::move(p));
        for (std::size_t k = 0; k < b.counts.size(); ++k) result.problemCounts[k] += b.counts[k];
    }
    if (!result.problems.empty()) {
        std::stable_sort(result.problems.begin(), result.problems.end(),
                         [](const auto &a, const auto &b) { return a.kind < b.kind; });
        t.rowNames.clear();
        t.values.clear();
    }
    return result;
}

}  // namespace varnolith
