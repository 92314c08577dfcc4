// The tool's table reading on arbitrary bytes, plain and gzip, against its
// own rules: every value read is strtod's for its whole field, or a missing
// value for a missing marker; any number of threads reads what one reads; a
// compressed table reads exactly as the same bytes uncompressed; damaged
// compressed data end in an error and never in a crash. The same text with
// lone CR line ends, as UTF-16 or as a GCT file reads as the text itself; as
// the entries of a 10x folder's matrix it is read or refused, never a crash.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "read/text_table.hpp"
#include "fuzz_support.hpp"
#include "gzip_data.hpp"
#include "input.hpp"

namespace fuzz_cli_table {

using varnolith::cli::LoadedTable;

// `plain` as one gzip member, or as two when `split` falls inside it.
std::string gzip(std::string_view plain, std::size_t split) {
    std::string out;
    const auto member = [&](std::string_view part) {
        z_stream z{};
        VFUZZ_CHECK(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(part.data()));
        z.avail_in = static_cast<uInt>(part.size());
        char chunk[4096];
        int status;
        do {
            z.next_out = reinterpret_cast<Bytef *>(chunk);
            z.avail_out = sizeof chunk;
            status = deflate(&z, Z_FINISH);
            out.append(chunk, sizeof chunk - z.avail_out);
        } while (status == Z_OK);
        VFUZZ_CHECK(status == Z_STREAM_END);
        deflateEnd(&z);
    };
    if (split > 0 && split < plain.size()) {
        member(plain.substr(0, split));
        member(plain.substr(split));
    } else {
        member(plain);
    }
    return out;
}

bool same(const LoadedTable &a, const LoadedTable &b) {
    if (a.errors != b.errors || a.notes != b.notes || a.warnings != b.warnings || a.missingValues != b.missingValues)
        return false;
    return vfuzz::same_table(a.table, b.table);
}

void check_shape(const LoadedTable &l) {
    if (!l.errors.empty()) {
        VFUZZ_CHECK(l.table.nRows() == 0);
        for (const auto &e : l.errors) VFUZZ_CHECK(!e.empty());
        return;
    }
    const auto &t = l.table;
    VFUZZ_CHECK(t.nCols >= 1);
    VFUZZ_CHECK(t.header.size() == static_cast<std::size_t>(t.nCols) + 1);
    VFUZZ_CHECK(t.values.size() == static_cast<std::size_t>(t.nRows()) * static_cast<std::size_t>(t.nCols));
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> cut(std::string_view line, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t at = line.find(sep);
        out.push_back(trimmed(line.substr(0, at)));
        if (at == std::string_view::npos) return out;
        line.remove_prefix(at + 1);
    }
}

// The rules re-read plainly, for a tab-separated text without quotes,
// comment or metadata lines: one tab is one field, and each field is
// strtod's number over its whole length or one of the missing markers.
void check_against_plain_reading(std::string_view text, const varnolith::TextTableResult &r) {
    if (text.find_first_of("\"#!") != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) return;
    if (r.facts.separator != varnolith::FieldSeparator::Tab) return;
    // Annotation columns are left out, and non-breaking spaces around a value
    // trimmed: the plain reading does neither.
    if (!r.facts.annotationColumns.empty() || text.find("\xC2\xA0") != std::string_view::npos) return;
    std::vector<std::string_view> lines;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t nl = rest.find('\n');
        const std::string_view l = rest.substr(0, nl);
        if (l.find_first_not_of(" \r") != std::string_view::npos) lines.push_back(l);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    if (!r.problems.empty() || lines.empty()) return;
    const auto &t = r.table;
    VFUZZ_CHECK(lines.size() == static_cast<std::size_t>(t.nRows()) + 1);
    for (int i = 0; i < t.nRows(); ++i) {
        const auto fields = cut(lines[static_cast<std::size_t>(i) + 1], '\t');
        VFUZZ_CHECK(fields.size() == static_cast<std::size_t>(t.nCols) + 1);
        VFUZZ_CHECK(fields[0] == t.rowNames[static_cast<std::size_t>(i)]);
        for (int j = 0; j < t.nCols; ++j) {
            const std::string field(fields[static_cast<std::size_t>(j) + 1]);
            const double got = t.values[static_cast<std::size_t>(i) * static_cast<std::size_t>(t.nCols) + static_cast<std::size_t>(j)];
            bool marker = false;
            for (const auto m : varnolith::kMissingMarkers) marker = marker || field == m;
            if (marker) {
                VFUZZ_CHECK(std::isnan(got));
                continue;
            }
            // strtod reads hexadecimal and leading blanks, which the reader refuses.
            VFUZZ_CHECK(field.find_first_of("xX \t\n\v\f") == std::string::npos);
            char *end = nullptr;
            const double expected = std::strtod(field.c_str(), &end);
            VFUZZ_CHECK(end == field.c_str() + field.size());
            VFUZZ_CHECK(std::memcmp(&got, &expected, sizeof got) == 0);
        }
    }
}

void check_threads_agree(std::string_view text, const varnolith::TextTableResult &one) {
    varnolith::TextTableOptions o;
    o.threads = 3;
    const varnolith::TextTableResult many = varnolith::read_text_table(text, o);
    VFUZZ_CHECK(vfuzz::same_table(one.table, many.table));
    VFUZZ_CHECK(one.problemCounts == many.problemCounts);
    VFUZZ_CHECK(one.problems.size() == many.problems.size());
    for (std::size_t i = 0; i < one.problems.size(); ++i) {
        VFUZZ_CHECK(one.problems[i].line == many.problems[i].line);
        VFUZZ_CHECK(one.problems[i].column == many.problems[i].column);
    }
    VFUZZ_CHECK(one.facts.missing == many.facts.missing && one.facts.constantRows == many.facts.constantRows);
}

bool simple_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x80 && (u >= 0x20 || c == '\t' || c == '\n') && c != '"' && c != '#' && c != '!' && c != '%';
    });
}

LoadedTable read_text(std::string_view text) { return varnolith::cli::load_table_text(text, "'t'"); }

// `text` with lone CR line ends, or as UTF-16 with its mark, reads as the
// text itself, with the note that says so first.
void check_other_encodings(std::string_view text) {
    if (!simple_text(text) || text.find('\n') == std::string_view::npos) return;
    const LoadedTable plain = read_text(text);
    std::string cr(text);
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    std::string utf16 = "\xFF\xFE";
    for (const char c : text) {
        utf16 += c;
        utf16 += '\0';
    }
    for (const std::string *other : {&cr, &utf16}) {
        LoadedTable t = read_text(*other);
        VFUZZ_CHECK(t.errors == plain.errors);
        if (!t.errors.empty()) continue;
        VFUZZ_CHECK(!t.notes.empty());
        t.notes.erase(t.notes.begin());
        VFUZZ_CHECK(same(t, plain));
    }
}

// A tab-separated table read without a note or warning, written as GCT (its
// version, its dimensions, a Description column), reads as the same table.
void check_gct(std::string_view text) {
    if (!simple_text(text)) return;
    const LoadedTable plain = read_text(text);
    std::string gct = "#1.2\n" + std::to_string(plain.table.nRows()) + "\t" + std::to_string(plain.table.nCols) + "\n";
    bool header = true;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t nl = rest.find('\n');
        const std::string_view l = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (l.find_first_not_of(' ') == std::string_view::npos) continue;
        const std::size_t tab = l.find('\t');
        gct += std::string(l.substr(0, tab)) + (header ? "\tDescription" : "\tna") +
               std::string(tab == std::string_view::npos ? std::string_view() : l.substr(tab)) + "\n";
        header = false;
    }
    LoadedTable t = read_text(gct);
    check_shape(t);
    if (!plain.errors.empty() || !plain.notes.empty() || !plain.warnings.empty() || plain.table.nCols < 2) return;
    if (text.find('\t') == std::string_view::npos) return;
    VFUZZ_CHECK(t.errors.empty() && t.notes.size() == 1);
    t.notes.clear();
    VFUZZ_CHECK(vfuzz::same_table(t.table, plain.table));
}

// The bytes as the entries of a 10x folder's matrix.mtx, of a size the input
// chooses: read or refused, and when read, of that size.
void check_tenx(std::string_view entries, std::size_t genes, std::size_t cells) {
    namespace fs = std::filesystem;
    const fs::path dir = vfuzz::scratch_path("tenx");
    fs::create_directories(dir);
    std::string features, barcodes;
    for (std::size_t g = 0; g < genes; ++g) features += "ENSG" + std::to_string(g) + "\tG" + std::to_string(g % 5) + "\n";
    for (std::size_t c = 0; c < cells; ++c) barcodes += "C" + std::to_string(c) + "\n";
    VFUZZ_CHECK(vfuzz::write_file((dir / "features.tsv").string(), features));
    VFUZZ_CHECK(vfuzz::write_file((dir / "barcodes.tsv").string(), barcodes));
    VFUZZ_CHECK(vfuzz::write_file((dir / "matrix.mtx").string(),
                                  "%%MatrixMarket matrix coordinate real general\n" + std::string(entries)));
    const LoadedTable t = varnolith::cli::load_table(dir.string());
    check_shape(t);
    if (t.errors.empty()) {
        VFUZZ_CHECK(static_cast<std::size_t>(t.table.nRows()) == genes);
        VFUZZ_CHECK(static_cast<std::size_t>(t.table.nCols) == cells);
    }
}

int one_input(const std::uint8_t *data, std::size_t size) {
    vfuzz::Bytes in{data, size};
    const std::uint8_t mode = in.take();
    const std::size_t split = in.take();
    const std::string payload(in.rest());
    const std::string path = vfuzz::scratch_path("table.tsv.gz");

    const varnolith::TextTableResult r = varnolith::read_text_table(payload);
    check_against_plain_reading(payload, r);
    check_threads_agree(payload, r);
    if (mode & 4) check_other_encodings(payload);
    if (mode & 8) check_gct(payload);
    if (mode & 16) check_tenx(payload, 1 + split % 7, 1 + (mode >> 5));

    if (mode & 1) {
        // A table in gzip form: it must read exactly as the file uncompressed.
        VFUZZ_CHECK(vfuzz::write_file(path, gzip(payload, split)));
        const LoadedTable compressed = varnolith::cli::load_table(path);
        check_shape(compressed);
        VFUZZ_CHECK(vfuzz::write_file(path, payload));
        const LoadedTable plain = varnolith::cli::load_table(path);
        check_shape(plain);
        // A plain file that starts with the two gzip bytes is taken for gzip
        // data, as it should be.
        if (!varnolith::cli::looks_gzipped(payload)) VFUZZ_CHECK(same(compressed, plain));
    } else {
        // Arbitrary bytes, often damaged gzip data after the two magic bytes.
        std::string bytes = payload;
        if (mode & 2) bytes.insert(0, "\x1f\x8b");
        VFUZZ_CHECK(vfuzz::write_file(path, bytes));
        check_shape(varnolith::cli::load_table(path));
        std::string out, why;
        if (!varnolith::cli::gunzip(bytes, out, &why)) VFUZZ_CHECK(!why.empty());
    }
    return 0;
}

}  // namespace fuzz_cli_table

VFUZZ_ENTRY(fuzz_cli_table)
