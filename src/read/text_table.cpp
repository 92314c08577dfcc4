#include "read/text_table.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cfloat>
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

// A non-breaking space (U+00A0 in UTF-8), which spreadsheets leave around
// numbers: trimmed from value fields like a blank.
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

std::string_view trim_value(std::string_view s) {
    for (;;) {
        s = trim(s);
        if (s.starts_with(kNoBreakSpace)) s.remove_prefix(2);
        else if (s.ends_with(kNoBreakSpace)) s.remove_suffix(2);
        else return s;
    }
}

// A mantissa with a digit other than 0: a number that read as 0 from such a
// text lay nearer 0 than the smallest double.
bool nonzero_mantissa(const char *p, const char *e) {
    for (; p != e && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '1' && *p <= '9') return true;
    return false;
}

// Digits grouped in threes by `sep` ("1,234", "-12,345,678"), with an
// optional fraction after `decimal` ("1,234.5"); the first group has no
// leading 0.
bool grouped_digits(std::string_view s, char sep, char decimal) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const auto digits = [&](std::size_t from) {
        std::size_t j = from;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        return j - from;
    };
    const std::size_t first = digits(i);
    if (first < 1 || first > 3 || s[i] == '0') return false;
    i += first;
    int groups = 0;
    while (i < s.size() && s[i] == sep) {
        if (digits(i + 1) != 3) return false;
        i += 4;
        ++groups;
    }
    if (groups == 0) return false;
    if (i < s.size() && s[i] == decimal) {
        const std::size_t fraction = digits(i + 1);
        if (fraction == 0) return false;
        i += 1 + fraction;
    }
    return i == s.size();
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

// What a number read as: finite, or what the reader refuses.
enum class Range { finite, infinite, tooLarge, tooSmall };

Range range_of(std::string_view s, double v) {
    if (std::isinf(v)) {
        const bool written = std::any_of(s.begin(), s.end(), [](char c) { return c == 'i' || c == 'I'; });
        return written ? Range::infinite : Range::tooLarge;
    }
    if (v == 0 && nonzero_mantissa(s.data(), s.data() + s.size())) return Range::tooSmall;
    return Range::finite;
}

struct NumberFormat {
    bool decimalComma = false;
    char thousands = 0;
};

// A value field: parse_field, with the thousands separator taken out of
// digits grouped by it first.
FieldValue parse_value(std::string_view field, const NumberFormat &f, double *value, int *marker) {
    if (f.thousands && field.find(f.thousands) != std::string_view::npos && field.size() <= 128 &&
        grouped_digits(field, f.thousands, f.decimalComma ? ',' : '.')) {
        char buffer[128];
        std::size_t n = 0;
        for (const char c : field)
            if (c != f.thousands) buffer[n++] = c;
        return parse_field({buffer, n}, f.decimalComma, value, marker);
    }
    return parse_field(field, f.decimalComma, value, marker);
}

// Where the table proper lies in the text, and what came before it.
struct Layout {
    std::size_t header = 0;     // first byte of the header line
    std::size_t headerEnd = 0;  // its line end
    std::size_t body = 0;       // first byte after the header line
    std::size_t end = 0;        // end of the table's lines
    long headerLine = 0;        // 1-based
    long commentLines = 0;
    bool seriesMatrix = false;
    std::string_view separatorLine;  // "sep=X" on the first line
    bool gct = false;                // "#1.2", then the line of the dimensions
    std::string_view gctDimensions;
    // The last '#' line before the header, which may be the header itself.
    std::size_t comment = 0, commentEnd = 0;
    long commentLine = 0;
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
        if (line == 1 && l.starts_with("%%MatrixMarket"))
            return TextTableProblem{Kind::MatrixMarket, 1, 0, 0, 0, std::string(l.substr(0, 200))};
        // GCT 1.2: its version, then the numbers of genes and samples, then the header.
        if (line == 1 && l == "#1.2") {
            out.gct = true;
            pos = next;
            continue;
        }
        if (line == 2 && out.gct) {
            out.gctDimensions = l;
            pos = next;
            continue;
        }
        // Spreadsheets write (and read) "sep=;" as the first line to name the separator.
        if (line == 1 && (l.size() == 5 || (l.size() == 7 && l.front() == '"' && l.back() == '"'))) {
            const std::string_view inner = l.size() == 7 ? l.substr(1, 5) : l;
            if (inner.starts_with("sep=")) {
                out.separatorLine = inner;
                pos = next;
                continue;
            }
        }
        if (!l.empty() && l[0] == '!') {
            out.seriesMatrix = true;
            if (l.starts_with("!series_matrix_table_begin")) inMatrix = true;
        } else if (out.seriesMatrix && !inMatrix) {
            // Between metadata lines of a series matrix: blank or stray lines.
        } else if (!l.empty() && l[0] == '#') {
            ++out.commentLines;
            out.comment = pos;
            out.commentEnd = end;
            out.commentLine = line;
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
// The bytes at the start of a text that are looked at before anything else
// for what only binary data holds.
constexpr std::size_t kBinaryStart = std::size_t{1} << 16;

TextTableProblem nul_problem(std::size_t offset) {
    return TextTableProblem{Kind::Binary, 0, 0, 0, 0, "binary data (a NUL byte at offset " + std::to_string(offset) + ")"};
}

std::optional<TextTableProblem> binary_problem(std::string_view text) {
    const auto say = [](std::string what) { return TextTableProblem{Kind::Binary, 0, 0, 0, 0, std::move(what)}; };
    if (text.starts_with("PK\x03\x04")) return say("a zip archive (a spreadsheet workbook such as .xlsx is one)");
    if (text.size() > 10 && text.starts_with("BZh") && text.substr(4, 6) == "1AY&SY") return say("bzip2-compressed data");
    if (text.starts_with("\xFD" "7zXZ")) return say("xz-compressed data");
    if (text.starts_with("\x28\xB5\x2F\xFD")) return say("zstd-compressed data");
    if (text.starts_with("\xD0\xCF\x11\xE0")) return say("an old-style office document (.xls)");
    if (text.starts_with("%PDF-")) return say("a PDF document");
    // ASCII as UTF-16 without a byte order mark: every other byte is NUL.
    if (text.size() >= 8) {
        const std::size_t n = std::min<std::size_t>(text.size() & ~std::size_t{1}, 512);
        int even = 0, odd = 0;
        for (std::size_t i = 0; i < n; i += 2) {
            even += text[i] == 0;
            odd += text[i + 1] == 0;
        }
        const int pairs = static_cast<int>(n / 2);
        if ((odd == pairs && even == 0) || (even == pairs && odd == 0))
            return TextTableProblem{Kind::Utf16, 0, 0, 0, 0, odd == pairs ? "little-endian" : "big-endian"};
    }
    // The rest of the text is searched for NUL bytes as its lines are
    // counted (nul_problem).
    const std::string_view start = text.substr(0, kBinaryStart);
    if (const std::size_t nul = start.find('\0'); nul != std::string_view::npos) return nul_problem(nul);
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
    // R's write.table by default: quoted names, one space apart.
    const std::string_view h = trim(header);
    if (h.size() > 2 && h.front() == '"' && h.back() == '"' && count_outside_quotes(h, ' ') > 0 &&
        h.find("\" \"") != std::string_view::npos)
        return FieldSeparator::Space;
    return FieldSeparator::Tab;
}

char separator_char(FieldSeparator s) {
    switch (s) {
    case FieldSeparator::Comma: return ',';
    case FieldSeparator::Semicolon: return ';';
    case FieldSeparator::Space: return ' ';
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
            while (sep_ != ' ' && lead < line.size() && line[lead] == ' ') ++lead;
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
        while (sep_ != ' ' && i < line.size() && line[i] == ' ') ++i;
        if (i < line.size() && line[i] != sep_) return false;
        fields.emplace_back(scratch_.data() + first, scratch_.size() - first);
        pos = i;
        return true;
    }

    char sep_;
    std::string scratch_;
};

// What the parse of a block finds, besides the values.
struct BlockFacts {
    std::vector<TextTableProblem> problems;
    std::array<long, TextTableProblem::kKinds> counts{};
    long missing = 0, rowsWithMissing = 0, agreeing = 0;
    std::uint32_t markers = 0;
    long constantRows = 0;
    bool wholeNonNegative = true, numericNames = true, fractionalName = false;
    double largest = 0;
    long commaValues = 0;  // values read with a decimal comma
    long commaFields = 0, groupedCommaFields = 0, decimalCommaFields = 0;
    long pointFields = 0, groupedPointFields = 0, decimalPointFields = 0;

    void add(TextTableProblem p) {
        const auto k = static_cast<std::size_t>(p.kind);
        if (counts[k]++ < static_cast<long>(kKeptProblems)) problems.push_back(std::move(p));
    }
};

struct Block {
    std::size_t begin = 0, end = 0;  // bytes of whole lines
    long lines = 0;                  // all lines, blank ones included
    long rows = 0;                   // data lines
    long firstLine = 0;              // 1-based line number of the first line
    long firstRow = 0;
    std::size_t nul = std::string_view::npos;  // the first NUL byte, found as the lines are counted
    BlockFacts facts;                // filled by the parse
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
    if (const void *z = std::memchr(text.data() + b.begin, 0, b.end - b.begin))
        b.nul = static_cast<std::size_t>(static_cast<const char *>(z) - text.data());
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
    NumberFormat format;
    int expected;  // fields per data line
    int nCols;
    int skip;      // annotation fields after the name, not read
    std::atomic<std::uint32_t> *columnMarkers;  // nCols of them
};

// The common line: an unquoted name without blanks at its ends, then exactly
// the expected number of plain finite numbers, one separator apart. False for
// anything else, which the general path then reads (and explains).
bool parse_plain_line(std::string_view l, const ParseShape &shape, std::string &name, double *values) {
    if (shape.format.decimalComma || shape.format.thousands || l.empty() || l.front() == '"' || l.front() == ' ')
        return false;
    const char *p = l.data();
    const char *e = p + l.size();
    const char *nameEnd = static_cast<const char *>(std::memchr(p, shape.sep, l.size()));
    if (!nameEnd || nameEnd == p || nameEnd[-1] == ' ') return false;
    const char *q = nameEnd + 1;
    for (int k = 0; k < shape.skip; ++k) {
        const char *s = static_cast<const char *>(std::memchr(q, shape.sep, static_cast<std::size_t>(e - q)));
        if (!s || *q == '"') return false;
        q = s + 1;
    }
    for (int j = 0; j < shape.nCols; ++j) {
        const Conversion c = convert(q, e, &values[j]);
        // One comparison leaves NaN and both infinities to the general path.
        if (c.end == q || !c.inRange || !(std::fabs(values[j]) <= DBL_MAX)) return false;
        // A 0 from a text such as 1e-400 lay nearer 0 than any double.
        if (values[j] == 0 && c.end - q > 1 && nonzero_mantissa(q, c.end)) return false;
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
void look_at_row(std::string_view name, const double *values, int n, BlockFacts &b) {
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

// A comma followed by other than three digits, in a field of digits and one
// comma: a decimal comma ("7,59"), which digits grouped in threes never show.
bool decimal_comma_digits(std::string_view s) {
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    const std::size_t comma = s.find(',');
    if (comma == std::string_view::npos || s.find(',', comma + 1) != std::string_view::npos) return false;
    if (!std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == ','; })) return false;
    const std::size_t after = s.size() - comma - 1;
    return after > 0 && after != 3;
}

// What a field that is no number holds, for the hints.
void look_at_bad_field(std::string_view f, const NumberFormat &format, BlockFacts &b) {
    if (!format.decimalComma) {
        if (f.find(',') == std::string_view::npos) return;
        ++b.commaFields;
        if (grouped_digits(f, ',', '.')) ++b.groupedCommaFields;
        else if (decimal_comma_digits(f)) ++b.decimalCommaFields;
    } else {
        if (f.find('.') == std::string_view::npos) return;
        ++b.pointFields;
        double v = 0;
        if (grouped_digits(f, '.', ',')) ++b.groupedPointFields;
        else if (parse_plain(f, &v) == FieldValue::Number) ++b.decimalPointFields;
    }
}

void parse_block(std::string_view text, const ParseShape &shape, Block &block, Table &t) {
    BlockFacts &b = block.facts;
    b = BlockFacts{};
    FieldCutter cutter(shape.sep);
    std::vector<std::string_view> fields;
    fields.reserve(static_cast<std::size_t>(shape.expected) + 1);
    long line = block.firstLine;
    std::size_t row = static_cast<std::size_t>(block.firstRow);
    const int firstValue = 1 + shape.skip;
    for (std::size_t pos = block.begin; pos < block.end; ++line) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos || nl >= block.end ? block.end : nl;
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
        for (int j = firstValue; j < n; ++j) {
            int marker = 0;
            const std::string_view f = trim_value(fields[static_cast<std::size_t>(j)]);
            double &v = values[j - firstValue];
            switch (parse_value(f, shape.format, &v, &marker)) {
            case FieldValue::Number:
                if (const Range r = range_of(f, v); r != Range::finite)
                    b.add({r == Range::infinite ? Kind::Infinite : Kind::OutOfRange, line, j + 1,
                           r == Range::tooLarge ? 1 : r == Range::tooSmall ? -1 : 0, 0, std::string(f)});
                else if (shape.format.decimalComma && f.find(',') != std::string_view::npos)
                    ++b.commaValues;
                break;
            case FieldValue::Missing: {
                ++missingHere;
                const std::uint32_t bit = std::uint32_t{1} << marker;
                b.markers |= bit;
                // Read first: once a column has the marker, no thread writes.
                std::atomic<std::uint32_t> &column = shape.columnMarkers[j - firstValue];
                if (!(column.load(std::memory_order_relaxed) & bit)) column.fetch_or(bit, std::memory_order_relaxed);
                break;
            }
            case FieldValue::Bad:
                b.add({Kind::NotANumber, line, j + 1, 0, 0, std::string(f)});
                look_at_bad_field(f, shape.format, b);
                break;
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

// A header whose sample fields all read as numbers (or missing values, one
// number at least) is a gene's line: the table has no header.
bool reads_as_values(const std::vector<std::string> &header) {
    int numbers = 0;
    for (std::size_t i = 1; i < header.size(); ++i) {
        double v = 0;
        FieldValue k = parse_field(header[i], false, &v, nullptr);
        if (k == FieldValue::Bad) k = parse_field(header[i], true, &v, nullptr);
        if (k == FieldValue::Bad) return false;
        numbers += k == FieldValue::Number;
    }
    return numbers > 0;
}

// Sample names 0, 1, 2 ... or 1, 2, 3 ..., as pandas writes the columns of
// an unnamed matrix: numbers, but names all the same.
bool consecutive_whole_numbers(const std::vector<std::string> &header) {
    if (header.size() < 3) return false;
    double previous = 0;
    for (std::size_t i = 1; i < header.size(); ++i) {
        double v = 0;
        if (parse_field(header[i], false, &v, nullptr) != FieldValue::Number || !is_whole(v)) return false;
        if (i > 1 && v != previous + 1) return false;
        previous = v;
    }
    return true;
}

// The annotation columns featureCounts writes after its Geneid column.
bool is_annotation_name(std::string_view name) {
    static constexpr std::array<std::string_view, 5> kNames = {"chr", "start", "end", "strand", "length"};
    return std::any_of(kNames.begin(), kNames.end(), [&](std::string_view k) {
        return name.size() == k.size() && std::equal(name.begin(), name.end(), k.begin(), [](char a, char b) {
                   return static_cast<char>(std::tolower(static_cast<unsigned char>(a))) == b;
               });
    });
}

bool is_description_name(std::string_view name) {
    constexpr std::string_view kName = "description";
    return name.size() == kName.size() && std::equal(name.begin(), name.end(), kName.begin(), [](char a, char b) {
               return static_cast<char>(std::tolower(static_cast<unsigned char>(a))) == b;
           });
}

// The row facts of a whole table, as the parse gathers them.
void recount_rows(TextTableResult &r) {
    Table &t = r.table;
    TextTableFacts &f = r.facts;
    BlockFacts b;
    long missing = 0, rowsWithMissing = 0;
    for (int g = 0; g < t.nRows(); ++g) {
        const double *v = t.values.data() + static_cast<std::size_t>(g) * static_cast<std::size_t>(t.nCols);
        const long here = std::count_if(v, v + t.nCols, [](double x) { return std::isnan(x); });
        missing += here;
        rowsWithMissing += here > 0;
        look_at_row(t.rowNames[static_cast<std::size_t>(g)], v, t.nCols, b);
    }
    f.missing = missing;
    f.rowsWithMissing = rowsWithMissing;
    f.constantRows = b.constantRows;
    f.wholeNonNegative = b.wholeNonNegative;
    f.largest = b.largest;
    f.numericNames = b.numericNames && t.nRows() > 0;
    f.fractionalName = b.fractionalName;
    if (missing == 0) f.markersSeen = 0;
}

}  // namespace

void recount_facts(TextTableResult &r) { recount_rows(r); }

void leave_out_columns(TextTableResult &r, const std::vector<int> &columns) {
    Table &t = r.table;
    if (columns.empty()) return;
    std::vector<char> out(static_cast<std::size_t>(t.nCols), 0);
    for (const int c : columns) out[static_cast<std::size_t>(c)] = 1;
    const int kept = t.nCols - static_cast<int>(columns.size());
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(t.nRows()) * static_cast<std::size_t>(kept));
    for (std::size_t i = 0; i < t.values.size(); ++i)
        if (!out[i % static_cast<std::size_t>(t.nCols)]) values.push_back(t.values[i]);
    std::vector<std::string> header = {t.header[0]};
    std::vector<std::uint32_t> markers;
    std::uint32_t seen = 0;
    for (int c = 0; c < t.nCols; ++c) {
        if (out[static_cast<std::size_t>(c)]) continue;
        header.push_back(t.header[static_cast<std::size_t>(c) + 1]);
        if (static_cast<std::size_t>(c) < r.facts.columnMarkers.size()) {
            markers.push_back(r.facts.columnMarkers[static_cast<std::size_t>(c)]);
            seen |= markers.back();
        }
    }
    t.values = std::move(values);
    t.header = std::move(header);
    t.nCols = kept;
    r.facts.columnMarkers = std::move(markers);
    r.facts.markersSeen = seen;
    recount_rows(r);
}

void transpose_table(TextTableResult &r) {
    Table &t = r.table;
    Table out;
    out.header.push_back(t.header.empty() ? std::string() : t.header[0]);
    out.header.insert(out.header.end(), t.rowNames.begin(), t.rowNames.end());
    out.rowNames.assign(t.header.begin() + (t.header.empty() ? 0 : 1), t.header.end());
    out.nCols = t.nRows();
    const auto rows = static_cast<std::size_t>(t.nRows()), cols = static_cast<std::size_t>(t.nCols);
    out.values.resize(rows * cols);
    for (std::size_t g = 0; g < rows; ++g)
        for (std::size_t s = 0; s < cols; ++s) out.values[s * rows + g] = t.values[g * cols + s];
    t = std::move(out);
    r.facts.columnMarkers.clear();
    recount_rows(r);
}

TextTableResult read_text_table(std::string_view text, const TextTableOptions &options) {
    if (auto p = binary_problem(text)) return failed(std::move(*p));
    Layout layout;
    if (auto p = find_layout(text, layout)) return failed(std::move(*p));

    TextTableResult result;
    TextTableFacts &facts = result.facts;
    facts.seriesMatrix = layout.seriesMatrix;
    facts.commentLines = layout.commentLines;
    facts.separatorLine = std::string(layout.separatorLine);
    facts.gct = layout.gct;
    facts.gctDimensions = std::string(layout.gctDimensions.substr(0, 200));
    const std::string_view headerLine = line_at(text, layout.header, layout.headerEnd);
    FieldSeparator declared = FieldSeparator::Detect;
    if (!layout.separatorLine.empty()) {
        const char c = layout.separatorLine[4];
        declared = c == '\t' ? FieldSeparator::Tab
                   : c == ',' ? FieldSeparator::Comma
                   : c == ';' ? FieldSeparator::Semicolon
                              : FieldSeparator::Detect;
        if (declared == FieldSeparator::Detect && options.separator == FieldSeparator::Detect)
            return failed({Kind::SeparatorLine, 1, 0, 0, 0, facts.separatorLine});
    }
    facts.separatorDetected = options.separator == FieldSeparator::Detect && declared == FieldSeparator::Detect;
    facts.separator = options.separator != FieldSeparator::Detect ? options.separator
                      : declared != FieldSeparator::Detect       ? declared
                                                                 : detect_separator(headerLine);
    const bool semicolon = facts.separator == FieldSeparator::Semicolon;
    facts.decimalComma = options.decimalComma || semicolon;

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

    // A first line of numbers is a gene: the header, if any, is the '#' line
    // before it with as many fields (a commented-out header).
    long bodyLine = layout.headerLine + 1;
    if (reads_as_values(t.header)) {
        bool inComment = false;
        if (layout.commentLine > 0) {
            const std::string_view c = line_at(text, layout.comment, layout.commentEnd).substr(1);
            if (cutter.cut(c, fields, &badColumn) && fields.size() == t.header.size()) {
                inComment = true;
                t.header.assign(fields.begin(), fields.end());
                layout.body = layout.header;
                bodyLine = layout.headerLine;
                facts.headerInComment = true;
                --facts.commentLines;
            }
        }
        if (!inComment && !consecutive_whole_numbers(t.header)) {
            TextTableResult none = failed({Kind::NoHeader, layout.headerLine, 0, 0, 0, std::string(headerLine.substr(0, 200))});
            none.facts = facts;
            return none;
        }
    }

    WorkerPool pool(std::max(1, options.threads));
    std::vector<Block> blocks = cut_blocks(text, layout.body, layout.end);
    const auto passed = [&](const Block &b) {
        if (options.passedOver) options.passedOver(b.begin, b.end);
    };
    pool.run(blocks.size(), [&](std::size_t i) {
        count_lines(text, blocks[i]);
        passed(blocks[i]);
    });
    // binary_problem looked at the start; the blocks, the lines before them
    // and those after a series matrix's table hold the rest.
    const auto nul_between = [&](std::size_t from, std::size_t to) {
        from = std::max(from, kBinaryStart);
        const std::size_t at = from < to ? text.substr(from, to - from).find('\0') : std::string_view::npos;
        return at == std::string_view::npos ? at : from + at;
    };
    std::size_t nul = nul_between(0, layout.body);
    for (const auto &b : blocks) nul = std::min(nul, b.nul);
    nul = std::min(nul, nul_between(layout.end, text.size()));
    if (nul != std::string_view::npos) return failed(nul_problem(nul));
    long line = bodyLine, rows = 0;
    for (auto &b : blocks) {
        b.firstLine = line;
        b.firstRow = rows;
        line += b.lines;
        rows += b.rows;
    }
    facts.dataLines = rows;
    facts.numericNames = rows > 0;

    // R's write.table writes no label for the name column: the data lines
    // then hold one field more than the header. A header that alone ends in
    // a separator holds one field more than the data lines, an empty one.
    // The first data line decides.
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
        if (cutter.cut(l, fields, &badColumn)) {
            if (fields.size() == t.header.size() + 1) {
                facts.rStyleHeader = true;
                t.header.insert(t.header.begin(), std::string());
                ++expected;
            } else if (fields.size() + 1 == t.header.size() && t.header.size() >= 3 && t.header.back().empty()) {
                facts.headerTrailingSeparator = true;
                t.header.pop_back();
                --expected;
            }
        }
        break;
    }
    // featureCounts' annotation (Chr, Start, End, Strand, Length) right after
    // the name column describes the genes; the samples follow it.
    int skip = 0;
    if (!facts.rStyleHeader) {
        while (static_cast<std::size_t>(skip) + 2 < t.header.size() && is_annotation_name(t.header[static_cast<std::size_t>(skip) + 1]))
            ++skip;
        if (skip < 2) skip = 0;
        // GCT's Description column, whatever it holds.
        if (facts.gct && t.header.size() >= 3 && is_description_name(t.header[1])) skip = 1;
        facts.annotationColumns.assign(t.header.begin() + 1, t.header.begin() + 1 + skip);
        t.header.erase(t.header.begin() + 1, t.header.begin() + 1 + skip);
    }
    t.nCols = expected - 1 - skip;
    t.rowNames.resize(static_cast<std::size_t>(rows));
    t.values.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(t.nCols));

    std::vector<std::atomic<std::uint32_t>> columnMarkers(static_cast<std::size_t>(t.nCols));
    ParseShape shape{sep, {facts.decimalComma, options.thousands}, expected, t.nCols, skip, columnMarkers.data()};
    pool.run(blocks.size(), [&](std::size_t i) {
        parse_block(text, shape, blocks[i], t);
        passed(blocks[i]);
    });

    // A semicolon-separated table whose values hold points and no comma has
    // decimal points, unless every point groups digits in threes (1.234 is
    // then a thousand and more).
    if (semicolon && !options.decimalComma) {
        long commaValues = 0, pointFields = 0, groupedPoints = 0;
        for (const auto &b : blocks) {
            commaValues += b.facts.commaValues;
            pointFields += b.facts.pointFields;
            groupedPoints += b.facts.groupedPointFields;
        }
        if (commaValues == 0 && pointFields > groupedPoints) {
            facts.decimalComma = false;
            shape.format.decimalComma = false;
            for (auto &m : columnMarkers) m.store(0, std::memory_order_relaxed);
            pool.run(blocks.size(), [&](std::size_t i) {
                parse_block(text, shape, blocks[i], t);
                passed(blocks[i]);
            });
        }
    }

    std::array<std::size_t, TextTableProblem::kKinds> kept{};
    for (auto &block : blocks) {
        BlockFacts &b = block.facts;
        facts.missing += b.missing;
        facts.rowsWithMissing += b.rowsWithMissing;
        facts.markersSeen |= b.markers;
        facts.linesAgreeing += b.agreeing;
        facts.constantRows += b.constantRows;
        facts.wholeNonNegative = facts.wholeNonNegative && b.wholeNonNegative;
        facts.largest = std::max(facts.largest, b.largest);
        facts.numericNames = facts.numericNames && b.numericNames;
        facts.fractionalName = facts.fractionalName || b.fractionalName;
        facts.commaFields += b.commaFields;
        facts.groupedCommaFields += b.groupedCommaFields;
        facts.decimalCommaFields += b.decimalCommaFields;
        facts.pointFields += b.pointFields;
        facts.groupedPointFields += b.groupedPointFields;
        facts.decimalPointFields += b.decimalPointFields;
        for (auto &p : b.problems)
            if (kept[static_cast<std::size_t>(p.kind)]++ < kKeptProblems) result.problems.push_back(std::move(p));
        for (std::size_t k = 0; k < b.counts.size(); ++k) result.problemCounts[k] += b.counts[k];
    }
    facts.columnMarkers.reserve(columnMarkers.size());
    for (const auto &m : columnMarkers) facts.columnMarkers.push_back(m.load(std::memory_order_relaxed));
    if (!result.problems.empty()) {
        std::stable_sort(result.problems.begin(), result.problems.end(),
                         [](const auto &a, const auto &b) { return a.kind < b.kind; });
        t.rowNames.clear();
        t.values.clear();
    }
    return result;
}

}  // namespace varnolith
