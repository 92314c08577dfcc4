#include "input.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "gzip_line_source.hpp"

namespace varnolith::cli {

namespace {

constexpr std::size_t kShown = 5;  // problems listed one by one before "and N more"

std::string plural(long long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

ReadOptions read_options(bool headerHasLabel) {
    ReadOptions o;
    o.keepLineEnd = false;
    o.headerHasLabel = headerHasLabel;
    // Every problem is needed to tell an R-style header and NA fields from real faults.
    o.maxProblems = static_cast<std::size_t>(-1);
    return o;
}

bool is_field_count(const ReadProblem &p) {
    return p.kind == ReadProblem::Kind::ShortLine || p.kind == ReadProblem::Kind::LongLine;
}

// R's write.table leaves out the label of the name column: then every data
// line has exactly one field more than the header.
bool looks_like_r_header(const ReadResult &r) {
    if (r.table.nRows() == 0) return false;
    long counted = 0;
    for (const auto &p : r.problems) {
        if (!is_field_count(p)) continue;
        if (p.kind != ReadProblem::Kind::LongLine || p.found != p.needed + 1) return false;
        ++counted;
    }
    return counted == r.table.nRows();
}

std::string fatal_read_error(const ReadProblem &p, const std::string &name) {
    switch (p.kind) {
    case ReadProblem::Kind::CannotOpen: return "Cannot read " + name + ": " + p.text + ".";
    case ReadProblem::Kind::NoHeader:
        return "The input " + name + " is empty; a header line of sample names is needed.";
    case ReadProblem::Kind::Changed: return "The input " + name + " cannot be used: " + p.text + ".";
    default: return p.describe(name);
    }
}

// The header holds one field: say which separator the file seems to use.
std::string separator_error(const Table &t, const std::string &name) {
    const std::string first = t.header.empty() ? std::string() : t.header.back();
    const auto count = [&](char c) { return std::count(first.begin(), first.end(), c); };
    const long commas = count(','), semicolons = count(';'), spaces = count(' ');
    std::string found;
    if (commas > 0) found = plural(commas, "comma", "commas");
    else if (semicolons > 0) found = plural(semicolons, "semicolon", "semicolons");
    else if (spaces > 0) found = plural(spaces, "space", "spaces");
    if (found.empty())
        return "The input " + name +
               " has no sample column: its header line holds a single field and no tab.";
    return "The input " + name + " is not tab-separated: its header line holds no tab but " +
           found + ". Separate the fields by tabs (for example with tr ',' '\\t' for a comma-separated file).";
}

std::string field_count_error(const ReadProblem &p, const std::string &name, int nCols) {
    const std::string at = name + ": line " + std::to_string(p.line) + " has " +
                           plural(p.found, "field", "fields");
    const std::string need = "a gene name and " + plural(nCols, "value", "values") +
                             ", one for each sample of the header";
    if (p.kind == ReadProblem::Kind::ShortLine)
        return at + ", but " + std::to_string(p.needed) + " are needed: " + need + ".";
    return at + ", but the header asks for " + std::to_string(p.needed) + ": " + need + ".";
}

std::string number_error(const ReadProblem &p, const std::string &name, const Table &t) {
    std::string s = name + ": line " + std::to_string(p.line) + ", column " +
                    std::to_string(p.column);
    // header[0] is the label of the name column, so column c (from 1) is header[c - 1].
    const std::size_t h = static_cast<std::size_t>(p.column) - 1;
    if (p.column >= 2 && h < t.header.size() && !t.header[h].empty())
        s += " (sample '" + t.header[h] + "')";
    return s + ": '" + p.text + "' is not a number.";
}

void add_listed(std::vector<std::string> &out, const std::vector<std::string> &lines,
                const char *more) {
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) out.push_back(lines[i]);
    if (lines.size() > kShown)
        out.push_back("... and " + std::to_string(lines.size() - kShown) + " more " + more + ".");
}

std::string duplicate_warning(const Table &t) {
    std::map<std::string_view, int> seen;
    for (const auto &n : t.rowNames) ++seen[n];
    std::vector<std::pair<std::string_view, int>> repeated;
    for (const auto &[n, c] : seen)
        if (c > 1) repeated.emplace_back(n, c);
    if (repeated.empty()) return {};
    std::string s = "Warning: " + plural(static_cast<long long>(repeated.size()), "gene name occurs", "gene names occur") +
                    " more than once (";
    for (std::size_t i = 0; i < repeated.size() && i < 3; ++i) {
        if (i) s += ", ";
        // Appended piece by piece: see at_least_message in options.cpp (GCC bug 105329).
        s += '\'';
        s += repeated[i].first;
        s += "' " + std::to_string(repeated[i].second) + " times";
    }
    if (repeated.size() > 3) s += ", ...";
    return s + "); the graph file joins genes by name, so the edges of such genes cannot be told apart.";
}

}  // namespace

std::string input_name(const std::string &path) {
    return path == "-" ? std::string("standard input") : "'" + path + "'";
}

LoadedTable load_table_from(LineSource &source, const std::string &name) {
    LoadedTable out;
    ReadResult r = read_table(source, read_options(true));
    if (r.error) {
        out.errors.push_back(fatal_read_error(*r.error, name));
        return out;
    }
    if (r.table.nCols == 0) {
        out.errors.push_back(separator_error(r.table, name));
        return out;
    }
    if (looks_like_r_header(r)) {
        const int labelled = r.table.nCols;
        if (!source.rewind()) {
            out.errors.push_back("The input " + name + " cannot be read a second time.");
            return out;
        }
        r = read_table(source, read_options(false));
        if (r.error) {
            out.errors.push_back(fatal_read_error(*r.error, name));
            return out;
        }
        out.notes.push_back("Note: the header of " + name + " has one field fewer than its data lines, as R's write.table writes it; all " +
                            std::to_string(labelled + 1) + " header fields are read as sample names.");
    }

    std::vector<std::string> counts, numbers;
    std::set<long> linesWithMissing;
    for (const auto &p : r.problems) {
        if (is_field_count(p)) {
            counts.push_back(field_count_error(p, name, r.table.nCols));
        } else if (p.kind == ReadProblem::Kind::NotANumber && p.text == "NA") {
            ++out.missingValues;
            linesWithMissing.insert(p.line);
        } else if (p.kind == ReadProblem::Kind::NotANumber) {
            numbers.push_back(number_error(p, name, r.table));
        }
    }
    add_listed(out.errors, counts, "lines with the wrong number of fields");
    add_listed(out.errors, numbers, "fields that are not numbers");
    if (!out.errors.empty()) return out;

    if (out.missingValues > 0)
        out.notes.push_back("Note: " + plural(out.missingValues, "field holds", "fields hold") +
                            " NA (R's missing value) in " +
                            plural(static_cast<long long>(linesWithMissing.size()), "gene", "genes") +
                            "; NA is read as a missing value (NaN), and a gene with one has no defined distance.");
    if (const std::string w = duplicate_warning(r.table); !w.empty()) out.warnings.push_back(w);
    out.table = std::move(r.table);
    return out;
}

LoadedTable load_table(const std::string &path) {
    const std::string name = input_name(path);
    if (path == "-") {
        std::string text;
        char buffer[1 << 16];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, n);
        if (std::ferror(stdin)) {
            LoadedTable out;
            out.errors.push_back("Cannot read standard input: " + std::string(std::strerror(errno)) + ".");
            return out;
        }
        if (looks_gzipped(text)) {
            std::string plain, why;
            if (!gunzip(text, plain, &why)) {
                LoadedTable out;
                out.errors.push_back("Cannot read standard input: " + why + ".");
                return out;
            }
            text = std::move(plain);
        }
        StringLineSource source(std::move(text));
        return load_table_from(source, name);
    }

    const auto cannot = [&](const std::string &why) {
        LoadedTable out;
        out.errors.push_back("Cannot read " + name + ": " + why + ".");
        return out;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return cannot(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return cannot(std::strerror(EISDIR));

    // Look at the first bytes: gzip data are known by them, whatever the name.
    std::string start(2, '\0');
    {
        struct Closer {
            void operator()(std::FILE *f) const { std::fclose(f); }
        };
        std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
        if (!f) return cannot(std::strerror(errno));
        start.resize(std::fread(start.data(), 1, start.size(), f.get()));
    }
    std::string why;
    if (looks_gzipped(start)) {
        auto source = GzipLineSource::open(path, &why);
        if (!source) return cannot(why);
        return load_table_from(*source, name);
    }
    auto source = FileLineSource::open(path, &why);
    if (!source) return cannot(why);
    return load_table_from(*source, name);
}

}  // namespace varnolith::cli
