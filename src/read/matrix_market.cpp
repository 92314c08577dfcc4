/*
 * Reads a 10x-style sparse matrix, a Matrix Market file with its feature and barcode lists, into a
 * full table of genes by cells. The files are located first, either in a folder or beside a given
 * matrix, and the resulting paths go to read_tenx. It loads all three, checks banner, size line
 * and name counts, sets up names and zeros, and then places the entries one by one. Lines and
 * fields are views into the loaded bytes, so these stay alive until the table is done. The first
 * thing that does not fit ends the reading with an error.
 */
#include "read/matrix_market.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <vector>

#include "read/gene_names.hpp"
#include "read/input_bytes.hpp"
#include "read/visible_text.hpp"

namespace varnolith {

namespace {

namespace fs = std::filesystem;
using messages::plural;

// `stem` + one of `names`, plain or .gz, in `folder`; the first that exists.
std::string first_existing(const fs::path &folder, const std::string &stem, std::initializer_list<const char *> names) {
    // With an error code passed in, a path that cannot be examined counts as not there instead of
    // throwing.
    std::error_code ec;
    // The name weighs more than the ending: features.tsv, features.tsv.gz, genes.tsv and
    // genes.tsv.gz are tried in this order.
    for (const char *n : names)
        for (const char *ending : {"", ".gz"}) {
            const fs::path p = folder / (stem + n + ending);
            if (fs::is_regular_file(p, ec)) return p.string();
        }
    return {};
}

// All three files or none: a partial set is no match, which lets tenx_files_beside go on to its
// next prefix.
std::optional<TenxFiles> files_of(const fs::path &folder, const std::string &stem, std::string matrix) {
    TenxFiles f;
    f.matrix = std::move(matrix);
    f.features = first_existing(folder, stem, {"features.tsv", "genes.tsv"});
    f.barcodes = first_existing(folder, stem, {"barcodes.tsv"});
    if (f.matrix.empty() || f.features.empty() || f.barcodes.empty()) return std::nullopt;
    return f;
}

// Takes one line off the front of rest, without its line feed or a carriage return before it. The
// last line may lack its line feed; rest is then empty. An empty line and an exhausted text both
// give an empty view, so callers test rest to tell them apart.
std::string_view next_line(std::string_view &rest) {
    const std::size_t nl = rest.find('\n');
    std::string_view l = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
}

// Returns at least one field, even for an empty line, so l[0] can be used without a test. Empty
// fields are kept: two tabs in a row have an empty one between them.
std::vector<std::string_view> tab_fields(std::string_view l) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t t = l.find('\t');
        out.push_back(l.substr(0, t));
        if (t == std::string_view::npos) return out;
        l.remove_prefix(t + 1);
    }
}

// The fields of each line of a names file; blank lines at its end ignored.
std::vector<std::vector<std::string_view>> names_lines(std::string_view text) {
    // Only blank lines at the end are dropped. One in the middle stays as an empty name, so that
    // entry i remains line i + 1 of the file and keeps its place in the matrix.
    std::vector<std::vector<std::string_view>> lines;
    while (!text.empty()) lines.push_back(tab_fields(next_line(text)));
    while (!lines.empty() && lines.back().size() == 1 && lines.back()[0].empty()) lines.pop_back();
    return lines;
}

// The whole word must be digits: from_chars stops at the first other character, as in "12x" or
// "1e3", and the end test refuses what is left. It would take a minus sign, hence the test for >=
// 0, and it reports a number too large for long long as an error.
bool whole_number(std::string_view s, long long *n) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *n);
    return ec == std::errc() && end == s.data() + s.size() && *n >= 0;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // Goes through unsigned char because tolower is undefined for the negative values that a plain
    // char can have.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Up to five blank-separated words of a line; how many there are (6: more).
int words(std::string_view l, std::string_view (&out)[5]) {
    int n = 0;
    std::size_t i = 0;
    while (i < l.size()) {
        while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < l.size() && l[i] != ' ' && l[i] != '\t') ++i;
        // Only blanks were left at the end of the line, so there is no further word.
        if (i == start) break;
        // A sixth word stops the count, with the first five stored. Callers compare with the exact
        // number they expect, so a line that is too long is refused like one that is too short.
        if (n == 5) return 6;
        out[n++] = l.substr(start, i - start);
    }
    return n;
}

// The gene names: a feature's symbol (second column) where no other feature
// has it, else its ID (first column), which 10x makes unique; no name is
// invented. `shared` receives how many genes are named by their ID for that.
std::vector<std::string> gene_names(const std::vector<std::vector<std::string_view>> &lines, long *shared,
                                    std::string *example) {
    std::vector<std::string> names;
    names.reserve(lines.size());
    // Symbols are used only if every line has a second column; otherwise all genes go by their
    // first column and none counts as shared.
    const bool symbols = std::all_of(lines.begin(), lines.end(), [](const auto &l) { return l.size() >= 2; });
    // Counted in full before a name is chosen, so that the first gene with a shared symbol is
    // treated like the later ones.
    std::unordered_map<std::string_view, int> uses;
    if (symbols)
        for (const auto &l : lines) ++uses[l[1]];
    *shared = 0;
    for (const auto &l : lines) {
        // For the lines "ID1 A", "ID2 B" and "ID3 B" the names are A, ID2 and ID3, with 2 shared
        // and B as the example.
        if (symbols && uses[l[1]] == 1) {
            names.emplace_back(l[1]);
            continue;
        }
        if (symbols) {
            if (*shared == 0) *example = std::string(l[1]);
            ++*shared;
        }
        names.emplace_back(l[0]);
    }
    return names;
}

}  // namespace

bool looks_like_matrix_market(std::string_view bytes) { return bytes.starts_with("%%MatrixMarket"); }

// Answers whether the path is a folder with a matrix.mtx or matrix.mtx.gz in it. The two names
// files may come back as empty paths, unlike in files_of, so the caller gets a message about them
// and not just a refusal.
std::optional<TenxFiles> tenx_files_in(const std::string &path) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return std::nullopt;
    TenxFiles f;
    f.matrix = first_existing(path, "", {"matrix.mtx"});
    if (f.matrix.empty()) return std::nullopt;
    // Without its names files the folder is still meant as one: read_tenx says what is missing.
    f.features = first_existing(path, "", {"features.tsv", "genes.tsv"});
    f.barcodes = first_existing(path, "", {"barcodes.tsv"});
    return f;
}

std::optional<TenxFiles> tenx_files_beside(const std::string &matrixPath) {
    const fs::path p(matrixPath);
    // From "GSM1_matrix.mtx.gz" the ending goes first and then the word matrix, which leaves
    // "GSM1_" and leads to GSM1_features.tsv. "counts.mtx" gives "counts_", and plain "matrix.mtx"
    // an empty prefix.
    std::string file = p.filename().string();
    for (const char *ending : {".mtx.gz", ".mtx"})
        if (file.ends_with(ending)) {
            file.resize(file.size() - std::string_view(ending).size());
            break;
        }
    // "GSM1_matrix" is stem "GSM1_"; "counts" (counts.mtx) has none of the
    // 10x names, and its own stem is tried as a prefix.
    std::string stem = file.ends_with("matrix") ? file.substr(0, file.size() - 6) : file + "_";
    // A bare file name has no parent path and means the current folder.
    const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
    // Names with the matrix's own prefix win, so that several samples in one folder each find
    // their own lists; the plain names come second.
    if (auto f = files_of(folder, stem, matrixPath)) return f;
    return files_of(folder, "", matrixPath);
}


FormatTable read_tenx(const TenxFiles &files, const std::string &name) {
    FormatTable out;
    const auto fail = [&](std::string message) {
        out.errors.push_back(std::move(message));
        // out is captured by reference, so a plain return would copy it. After a call of fail it
        // has been moved from, which is why each call is returned at once.
        return std::move(out);
    };
    // Only files from tenx_files_in can get here with an empty path.
    if (files.features.empty() || files.barcodes.empty())
        return fail("The folder " + name + " holds " + messages::quoted(fs::path(files.matrix).filename().string()) +
                    " but no " + (files.features.empty() ? "features.tsv (or genes.tsv)" : "barcodes.tsv") +
                    ", plain or .gz: a 10x-style folder needs the names of the matrix's rows and columns beside it.");
    // An empty file gives empty text without being a failure, so success is judged by why. It
    // starts empty and is tested after each read.
    std::string why;
    const InputBytes matrix = InputBytes::read(files.matrix, &why);
    if (!why.empty()) return fail("Cannot read " + messages::quoted(files.matrix) + ": " + why + ".");
    const InputBytes features = InputBytes::read(files.features, &why);
    if (!why.empty()) return fail("Cannot read " + messages::quoted(files.features) + ": " + why + ".");
    const InputBytes barcodes = InputBytes::read(files.barcodes, &why);
    if (!why.empty()) return fail("Cannot read " + messages::quoted(files.barcodes) + ": " + why + ".");
    // Counts the bytes after decompression, since text() shows the unpacked data.
    out.bytes = matrix.text().size() + features.text().size() + barcodes.text().size();
    const std::string mtx = messages::quoted(files.matrix);

    std::string_view rest = matrix.text();
    const std::string_view banner = next_line(rest);
    std::string_view b[5];
    const int nb = words(banner, b);
    // Refers to the fifth word, which is set only if the banner has five; the test of nb below
    // comes first for that reason.
    const std::string_view symmetry = b[4];
    const bool integer = nb == 5 && lower(b[3]) == "integer";
    if (nb != 5 || lower(b[0]) != "%%matrixmarket" || lower(b[1]) != "matrix" || lower(b[2]) != "coordinate" ||
        (!integer && lower(b[3]) != "real") || lower(symmetry) != "general")
        return fail("The Matrix Market file " + mtx + " of " + name + " is " + messages::quoted(banner.substr(0, 200)) +
                    "; only \"%%MatrixMarket matrix coordinate integer general\" or \"... real general\", as 10x "
                    "writes its matrices, is read.");
    long line = 1;
    std::string_view size;
    // Skips comments and blank lines up to the size line. Resetting size for a skipped line keeps
    // the loop going, so a file that ends in comments meets the message about its end.
    while (!rest.empty() || size.empty()) {
        if (rest.empty()) return fail(mtx + " of " + name + " ends before its size line (rows, columns, entries).");
        size = next_line(rest);
        ++line;
        if (size.starts_with("%") || size.find_first_not_of(" \t") == std::string_view::npos) {
            size = {};
            continue;
        }
        break;
    }
    std::string_view dims[5];
    long long rows = 0, cols = 0, entries = 0;
    if (words(size, dims) != 3 || !whole_number(dims[0], &rows) || !whole_number(dims[1], &cols) ||
        !whole_number(dims[2], &entries))
        return fail(mtx + " of " + name + ": line " + std::to_string(line) + ", " + messages::quoted(size.substr(0, 200)) +
                    ", is not the size line of a coordinate matrix (rows, columns, entries).");

    const auto featureLines = names_lines(features.text());
    const auto barcodeLines = names_lines(barcodes.text());
    if (static_cast<long long>(featureLines.size()) != rows)
        return fail(mtx + " of " + name + " has " + plural(rows, "row", "rows") + ", but " + messages::quoted(files.features) +
                    " names " + plural(static_cast<long long>(featureLines.size()), "feature", "features") +
                    "; the files do not belong together.");
    if (static_cast<long long>(barcodeLines.size()) != cols)
        return fail(mtx + " of " + name + " has " + plural(cols, "column", "columns") + ", but " +
                    messages::quoted(files.barcodes) + " names " +
                    plural(static_cast<long long>(barcodeLines.size()), "barcode", "barcodes") +
                    "; the files do not belong together.");
    if (cols < 1 || rows < 1) return fail(mtx + " of " + name + " holds no matrix (" + std::string(size) + ").");
    // Column counts are held as int. With both numbers within int, their product fits 64 bits, so
    // the comparison with the largest number of doubles cannot itself overflow.
    if (rows > std::numeric_limits<int>::max() || cols > std::numeric_limits<int>::max() ||
        static_cast<unsigned long long>(rows) * static_cast<unsigned long long>(cols) >
            std::numeric_limits<std::size_t>::max() / sizeof(double))
        return fail(mtx + " of " + name + " is too large to hold as a table (" + std::string(size) + ").");
    // The product is in range thanks to the test above, which must stay ahead of this one.
    if (entries > rows * cols)
        return fail(mtx + " of " + name + " declares " + std::to_string(entries) + " entries, more than its " +
                    std::to_string(rows) + " x " + std::to_string(cols) + " places.");

    TextTableResult &r = out.read;
    Table &t = r.table;
    t.nCols = static_cast<int>(cols);
    t.header.reserve(static_cast<std::size_t>(cols) + 1);
    // The empty cell over the gene names; barcode c follows at header[c + 1].
    t.header.emplace_back();
    for (const auto &l : barcodeLines) t.header.emplace_back(l[0]);
    long shared = 0;
    std::string example;
    t.rowNames = gene_names(featureLines, &shared, &example);
    if (const auto bad = unusable_names(t.rowNames)) {
        const std::string &first = t.rowNames[bad->index];
        return fail(messages::quoted(files.features) + " of " + name + ": the gene name on line " +
                    std::to_string(bad->index + 1) + (first.empty() ? " is empty" : ", " + messages::quoted(first) + ", holds white space") +
                    (bad->count > 1 ? ", and so do " + std::to_string(bad->count - 1) + " more" : std::string()) +
                    "; every gene needs a name without white space for the selected names and the graph file.");
    }
    // Leaves out the empty first cell, which would be reported as a missing barcode. The index
    // found therefore counts from the second cell, hence the + 1 when the name is fetched.
    if (const auto bad = unusable_names(std::span<const std::string>(t.header).subspan(1))) {
        const std::string &first = t.header[bad->index + 1];
        return fail(messages::quoted(files.barcodes) + " of " + name + ": the barcode on line " + std::to_string(bad->index + 1) +
                    (first.empty() ? " is empty" : ", " + messages::quoted(first) + ", holds white space") + ".");
    }

    t.values.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0.0);
    // Marks the places already filled. A value of 0 would not do as the mark, because an entry may
    // state a zero.
    std::vector<char> seen(t.values.size(), 0);
    long long read = 0;
    while (!rest.empty()) {
        const std::string_view l = next_line(rest);
        ++line;
        if (l.find_first_not_of(" \t") == std::string_view::npos || l.starts_with("%")) continue;
        // A lambda, so that the text is put together only for a line that is refused.
        const auto at = [&] {
            return mtx + " of " + name + ": line " + std::to_string(line) + ", " + messages::quoted(l.substr(0, 200));
        };
        std::string_view w[5];
        long long i = 0, j = 0;
        if (words(l, w) != 3 || !whole_number(w[0], &i) || !whole_number(w[1], &j))
            return fail(at() + ", is not an entry: a row, a column and a value.");
        // Matrix Market counts rows and columns from 1, so 0 is outside as well.
        if (i < 1 || i > rows || j < 1 || j > cols)
            return fail(at() + ": the entry lies outside the " + std::to_string(rows) + " x " + std::to_string(cols) +
                        " matrix.");
        double v = 0;
        if (integer) {
            long long n = 0;
            const auto [end, ec] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), n);
            // Beyond 2^53 a double no longer holds every whole number, and such a value would be
            // changed without notice.
            if (ec != std::errc() || end != w[2].data() + w[2].size() || std::llabs(n) > (1LL << 53))
                return fail(at() + ": the matrix holds integers, but " + messages::quoted(w[2]) + " is none (or none a double holds exactly).");
            v = static_cast<double>(n);
        } else if (parse_field(w[2], false, &v, nullptr) != FieldValue::Number || std::isinf(v)) {
            return fail(at() + ": " + messages::quoted(w[2]) + " is not a finite number.");
        }
        // Goes to a table stored gene by gene, with both numbers moved down to start at 0: with 4
        // columns, row 2 and column 3 give 1 * 4 + 2 = 6.
        const std::size_t k = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j - 1);
        if (seen[k]) return fail(at() + ": row " + std::to_string(i) + ", column " + std::to_string(j) + " is listed twice.");
        seen[k] = 1;
        t.values[k] = v;
        // Stops at the first entry beyond the declared number. With 3 declared, read ends at 4,
        // which the test below reports; the rest of the file is not gone through.
        if (++read > entries) break;
    }
    if (read != entries)
        return fail(mtx + " of " + name + " declares " + std::to_string(entries) + " entries on its size line, but holds " +
                    std::to_string(read) + (read < entries ? "; the file may be cut short." : "."));
    recount_facts(r);
    out.notes.push_back("Note: " + name + " is read as a 10x-style Matrix Market matrix (" + mtx + " with " +
                        messages::quoted(files.features) + " and " + messages::quoted(files.barcodes) + "): " +
                        plural(rows, "gene", "genes") + " by " + plural(cols, "cell", "cells") +
                        ", the entries it does not list zeros.");
    // Said only if a symbol gave way to an ID, since the user will then meet both kinds of name in
    // the results.
    if (shared > 0)
        out.notes.push_back("Note: the genes of " + name + " are named by their symbols, but " +
                            plural(shared, "gene", "genes") + " whose symbol another gene shares (such as " +
                            messages::quoted(example) + ") " + (shared == 1 ? "is" : "are") + " named by the ID of " +
                            messages::quoted(files.features) + "'s first column.");
    return out;
}

}  // namespace varnolith
