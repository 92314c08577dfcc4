// The internal table reader on arbitrary text with every option, from memory
// and from a file: the shape of what comes back, and both sources agreeing.
#include <cmath>
#include <cstring>
#include <string>

#include "read/table_reader.hpp"
#include "fuzz_support.hpp"

namespace fuzz_table_reader {

using varnolith::ReadProblem;
using varnolith::ReadResult;

// Checks a result against the raw text and the options alone, with no second parser to compare
// with. The limits on the problem list hold for a failed read as well; after that a failed read
// has only its error looked at, since its table need not have any shape.
void check_shape(const ReadResult &r, const varnolith::ReadOptions &o, std::string_view text) {
    VFUZZ_CHECK(r.problems.size() <= o.maxProblems);
    VFUZZ_CHECK(r.problemCount >= r.problems.size());
    if (r.error) {
        const auto kind = r.error->kind;
        VFUZZ_CHECK(kind == ReadProblem::Kind::NoHeader || kind == ReadProblem::Kind::Changed ||
                    kind == ReadProblem::Kind::CannotOpen);
        // An implication: only empty text may lack a header, so even a lone newline has to count
        // as a header line.
        VFUZZ_CHECK(kind != ReadProblem::Kind::NoHeader || text.empty());
        VFUZZ_CHECK(!r.error->describe("input").empty());
        return;
    }
    const auto &t = r.table;
    VFUZZ_CHECK(t.nCols >= 0);
    VFUZZ_CHECK(t.header.size() == static_cast<std::size_t>(t.nCols) + 1);
    VFUZZ_CHECK(t.values.size() == static_cast<std::size_t>(t.nRows()) * static_cast<std::size_t>(t.nCols));
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    // The header uses up the first line, so a text of "h\ta\nx\t1" has one newline and at most one
    // row, although its last line is not ended.
    VFUZZ_CHECK(static_cast<std::size_t>(t.nRows()) <= lines);
    long previous = 0;
    for (const auto &p : r.problems) {
        VFUZZ_CHECK(p.line >= 2 && p.line >= previous && static_cast<std::size_t>(p.line) <= lines + 1);
        VFUZZ_CHECK(!p.describe("input").empty());
        previous = p.line;
    }
}

// Errors are compared by kind, problems in order and field by field. The tables are compared by
// their bits, so that a NaN read twice counts as equal.
bool same(const ReadResult &a, const ReadResult &b) {
    if (a.error.has_value() != b.error.has_value()) return false;
    if (a.error && a.error->kind != b.error->kind) return false;
    if (a.problemCount != b.problemCount || a.problems.size() != b.problems.size()) return false;
    for (std::size_t i = 0; i < a.problems.size(); ++i) {
        const auto &p = a.problems[i], &q = b.problems[i];
        if (p.kind != q.kind || p.line != q.line || p.column != q.column || p.found != q.found ||
            p.needed != q.needed || p.text != q.text)
            return false;
    }
    return vfuzz::same_table(a.table, b.table);
}

int one_input(const std::uint8_t *data, std::size_t size) {
    vfuzz::Bytes in{data, size};
    // One byte sets every option: 13 is binary 01101, which keeps the line end (bit 0), leaves the
    // header label on (bit 1 clear) and allows 3 problems (13 >> 2 is 3). Empty input gives flags
    // 0 and empty text.
    const std::uint8_t flags = in.take();
    varnolith::ReadOptions o;
    o.keepLineEnd = (flags & 1) != 0;
    o.headerHasLabel = (flags & 2) == 0;
    o.maxProblems = (flags >> 2) & 7;
    const std::string text(in.rest());

    varnolith::StringLineSource memory(text);
    const ReadResult r = varnolith::read_table(memory, o);
    check_shape(r, o, text);

    // Reading the same source again gives the same table.
    VFUZZ_CHECK(memory.rewind());
    VFUZZ_CHECK(same(r, varnolith::read_table(memory, o)));

    const std::string path = vfuzz::scratch_path("table.tsv");
    VFUZZ_CHECK(vfuzz::write_file(path, text));
    const ReadResult fromFile = varnolith::read_table_file(path, o);
    check_shape(fromFile, o, text);
    VFUZZ_CHECK(same(r, fromFile));
    return 0;
}

}  // namespace fuzz_table_reader

VFUZZ_ENTRY(fuzz_table_reader)
