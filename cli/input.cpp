#include "input.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "prepare/value_transforms.hpp"
#include "input_bytes.hpp"

namespace varnolith::cli {

namespace {

using Kind = TextTableProblem::Kind;


// Built by appending: GCC 12 warns wrongly (-Wrestrict) on "'" + s + "'" at -O3.
std::string quoted(std::string_view s) {
    std::string q;
    q.reserve(s.size() + 2);
    q += '\'';
    q += s;
    q += '\'';
    return q;
}

std::string plural(long long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

const char *separator_name(FieldSeparator s) {
    switch (s) {
    case FieldSeparator::Comma: return "commas";
    case FieldSeparator::Semicolon: return "semicolons";
    default: return "tabs";
    }
}

std::string one_column_error(const TextTableProblem &p, FieldSeparator used, const std::string &name) {
    const auto count = [&](char c) { return static_cast<long long>(std::count(p.text.begin(), p.text.end(), c)); };
    const std::string head = "The input " + name + " has no sample column: its header line holds a single field";
    // A separator given with --sep that the table does not use.
    for (const auto &[c, one, many] : {std::tuple{'\t', "tab", "tabs"}, {',', "comma", "commas"}, {';', "semicolon", "semicolons"}})
        if (count(c) > 0)
            return head + " when cut at " + separator_name(used) + ", but " + plural(count(c), one, many) +
                   "; leave out --sep, or give the separator it uses.";
    if (const long long spaces = count(' '); spaces > 0)
        return "The input " + name + " is not tab-, comma- or semicolon-separated: its header line holds none of them but " +
               plural(spaces, "space", "spaces") + ". Separate the fields by tabs (for example with tr -s ' ' '\\t').";
    return head + " and no tab.";
}

std::string field_count_error(const TextTableProblem &p, const std::string &name) {
    const std::string at = name + ": line " + std::to_string(p.line) + " has " + plural(p.found, "field", "fields");
    const std::string need = "a gene name and " + plural(p.expected - 1, "value", "values") +
                             ", one for each sample of the header";
    if (p.found < p.expected) return at + ", but " + std::to_string(p.expected) + " are needed: " + need + ".";
    return at + ", but the header asks for " + std::to_string(p.expected) + ": " + need + ".";
}

std::string field_count_summary(const TextTableResult &r, const std::string &name) {
    const long agree = r.facts.linesAgreeing, all = r.facts.dataLines;
    const std::string share = std::to_string(agree) + " of " + std::to_string(all) + " data lines";
    if (2 * agree > all) return "Most data lines of " + name + " (" + share + ") agree with the header.";
    return "Only " + share + " of " + name + " agree with the header: the header or the separator may be wrong (see --sep).";
}

bool looks_like_decimal_comma(std::string_view s) {
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    const std::size_t comma = s.find(',');
    if (comma == std::string_view::npos || s.find(',', comma + 1) != std::string_view::npos || s.size() < 2) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == ','; });
}

std::string number_error(const TextTableProblem &p, const std::string &name, const std::vector<std::string> &header) {
    std::string s = name + ": line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
    // header[0] is the label of the name column, so column c (from 1) is header[c - 1].
    const std::size_t h = static_cast<std::size_t>(p.column) - 1;
    if (p.column >= 2 && h < header.size() && !header[h].empty()) s += " (sample " + quoted(header[h]) + ")";
    s += ": " + quoted(p.text) + " is not a number.";
    if (looks_like_decimal_comma(p.text)) s += " It has a decimal comma: read such a table with --decimal-comma.";
    return s;
}

std::string white_space_error(const TextTableProblem &p, long count, const std::string &name) {
    return name + ": the gene name " + quoted(p.text) + " on line " + std::to_string(p.line) + " holds white space" +
           (count > 1 ? ", and so do " + std::to_string(count - 1) + " more names" : std::string()) +
           "; the graph file separates names by spaces. Replace the white space in the names (for example by _).";
}

std::string problem_message(const TextTableProblem &p, const TextTableResult &r, const std::string &name) {
    switch (p.kind) {
    case Kind::Binary:
        return "The input " + name + " is not a text table: it holds " + p.text +
               ". Write the table as tab- or comma-separated text.";
    case Kind::Empty: return "The input " + name + " is empty; a header line of sample names is needed.";
    case Kind::NoTable:
        return "The input " + name +
               " starts like a series-matrix file but has no line \"!series_matrix_table_begin\"; it holds no table.";
    case Kind::OneColumn: return one_column_error(p, r.facts.separator, name);
    case Kind::UnclosedQuote:
        return name + ": line " + std::to_string(p.line) + ", column " + std::to_string(p.column) +
               ": a quoted field is not closed on its line, or text follows its closing quote (names and values cannot "
               "hold line breaks).";
    case Kind::FieldCount: return field_count_error(p, name);
    case Kind::NotANumber: return number_error(p, name, r.table.header);
    case Kind::NameWithSpace: return white_space_error(p, r.count(Kind::NameWithSpace), name);
    case Kind::EmptyName: {
        const long more = r.count(Kind::EmptyName) - 1;
        return name + ": line " + std::to_string(p.line) + " has no gene name" +
               (more > 0 ? (more == 1 ? ", nor does " : ", nor do ") + plural(more, "more line", "more lines")
                         : std::string()) +
               "; every gene needs a name for the selected names and the graph file.";
    }
    }
    return name;
}

const char *more_of(Kind k) {
    switch (k) {
    case Kind::UnclosedQuote: return "quoted fields that are not closed";
    case Kind::FieldCount: return "lines with the wrong number of fields";
    case Kind::NotANumber: return "fields that are not numbers";
    default: return nullptr;
    }
}

std::vector<std::string> error_messages(const TextTableResult &r, const std::string &name) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < r.problems.size(); ++i) {
        const TextTableProblem &p = r.problems[i];
        // Names are told once, with their count.
        const bool toldOnce = p.kind == Kind::NameWithSpace || p.kind == Kind::EmptyName;
        if (toldOnce && i > 0 && r.problems[i - 1].kind == p.kind) continue;
        out.push_back(problem_message(p, r, name));
        const bool lastOfKind = i + 1 == r.problems.size() || r.problems[i + 1].kind != p.kind;
        if (!lastOfKind) continue;
        const long total = r.count(p.kind);
        if (const char *more = more_of(p.kind); more && total > static_cast<long>(kKeptProblems))
            out.push_back("... and " + std::to_string(total - static_cast<long>(kKeptProblems)) + " more " + more + ".");
        if (p.kind == Kind::FieldCount) out.push_back(field_count_summary(r, name));
    }
    return out;
}

std::string missing_note(const TextTableFacts &f) {
    std::string markers;
    for (std::size_t i = 0; i < kMissingMarkers.size(); ++i) {
        if (!(f.markersSeen >> i & 1)) continue;
        if (!markers.empty()) markers += ", ";
        markers += kMissingMarkers[i].empty() ? std::string("empty fields") : quoted(kMissingMarkers[i]);
    }
    return "Note: " + plural(f.missing, "field holds a missing value", "fields hold missing values") + " (" + markers +
           ") in " + plural(f.rowsWithMissing, "gene", "genes") + "; missing values read as NaN.";
}

void describe_layout(const TextTableFacts &f, const Table &t, const std::string &name, LoadedTable &out) {
    if (f.separatorDetected && f.separator == FieldSeparator::Comma)
        out.notes.push_back("Note: " + name + " is read as a comma-separated table (as R's write.csv and spreadsheets write it).");
    if (f.separatorDetected && f.separator == FieldSeparator::Semicolon)
        out.notes.push_back("Note: " + name + " is read as a semicolon-separated table with decimal commas (as R's "
                            "write.csv2 and spreadsheets write it).");
    if (f.seriesMatrix)
        out.notes.push_back("Note: " + name + " is a series-matrix file; the table between !series_matrix_table_begin and "
                            "!series_matrix_table_end is read, its " +
                            (t.header[0].empty() ? std::string("first") : quoted(t.header[0])) +
                            " column giving the gene names.");
    if (f.commentLines > 0)
        out.notes.push_back("Note: " + plural(f.commentLines, "comment line", "comment lines") + " (#) before the header of " +
                            name + (f.commentLines == 1 ? " is" : " are") + " skipped.");
    if (f.rStyleHeader)
        out.notes.push_back("Note: the header of " + name +
                            " has one field fewer than its data lines, as R's write.table writes it; all " +
                            std::to_string(t.nCols) + " header fields are read as sample names.");
    if (f.missing > 0) out.notes.push_back(missing_note(f));
}

std::string duplicate_warning(const Table &t) {
    std::vector<std::string_view> names(t.rowNames.begin(), t.rowNames.end());
    std::sort(names.begin(), names.end());
    std::vector<std::pair<std::string_view, long>> repeated;
    for (std::size_t i = 0; i < names.size();) {
        std::size_t j = i + 1;
        while (j < names.size() && names[j] == names[i]) ++j;
        if (j - i > 1) repeated.emplace_back(names[i], static_cast<long>(j - i));
        i = j;
    }
    if (repeated.empty()) return {};
    std::string s = "Warning: " + plural(static_cast<long long>(repeated.size()), "gene name occurs", "gene names occur") +
                    " more than once (";
    for (std::size_t i = 0; i < repeated.size() && i < 3; ++i) {
        if (i) s += ", ";
        s += quoted(repeated[i].first) + " " + std::to_string(repeated[i].second) + " times";
    }
    if (repeated.size() > 3) s += ", ...";
    return s + "); the graph file joins genes by name, so the edges of such genes cannot be told apart.";
}

// Names that all read as numbers, one with a fraction, are measurements: the
// table was written without row names and its first sample became the names.
// Whole numbers alone are identifiers (Entrez gene IDs and the like).
std::string numeric_names_warning(const TextTableFacts &f, const Table &t, const std::string &name) {
    if (!f.numericNames || !f.fractionalName) return {};
    return "Warning: every gene name of " + name + " reads as a number, such as " + quoted(t.rowNames.front()) +
           "; the table may have been written without row names (as R's write.table(m, row.names = FALSE) writes it), "
           "so that its first sample is read as the names.";
}

std::string counts_warning(const TextTableFacts &f, const std::string &name) {
    if (!looks_like_raw_counts(f.wholeNonNegative, f.largest)) return {};
    char top[32];
    std::snprintf(top, sizeof top, "%.0f", f.largest);
    return "Warning: " + name + " looks like raw counts: every value is a whole number, the largest " + top +
           ". Distances between raw counts follow the largest genes; --log2 reads the values as log2(x + 1).";
}

// Genes whose every distance is undefined: one missing value is enough, and
// a constant row has no correlation (its ranks are all tied, which Spearman's
// measure still takes).
std::string never_selected_note(const TextTableFacts &f, const std::string &measure) {
    const long constant = measure == "euclidean" || measure == "spearman" ? 0 : f.constantRows;
    const long total = f.rowsWithMissing + constant;
    if (total == 0) return {};
    std::string s = "Note: " + plural(total, "gene", "genes") + " can never be selected, as " +
                    (total == 1 ? "it has" : "they have") + " no defined distance: ";
    if (f.rowsWithMissing > 0) s += std::to_string(f.rowsWithMissing) + " with missing values";
    if (f.rowsWithMissing > 0 && constant > 0) s += " and ";
    if (constant > 0) s += std::to_string(constant) + " constant (no " + measure + " correlation)";
    return s + ".";
}

}  // namespace

std::string input_name(const std::string &path) {
    return path == "-" ? std::string("standard input") : quoted(path);
}

LoadedTable load_table_text(std::string_view text, const std::string &name, const InputOptions &options) {
    LoadedTable out;
    out.bytes = text.size();
    TextTableOptions o;
    o.separator = options.separator;
    o.decimalComma = options.decimalComma;
    o.threads = options.threads;
    TextTableResult r = read_text_table(text, o);
    if (!r.problems.empty()) {
        out.errors = error_messages(r, name);
        return out;
    }
    const TextTableFacts &f = r.facts;
    Table &t = r.table;
    describe_layout(f, t, name, out);
    out.missingValues = f.missing;
    if (options.log2) {
        if (const std::size_t low = log2_plus_one(t.values); low > 0) {
            out.errors.push_back("Option --log2 reads log2(x + 1), but " + name + " holds " +
                                 plural(static_cast<long long>(low), "value", "values") + " at or below -1.");
            return out;
        }
    } else if (const std::string w = counts_warning(f, name); !w.empty()) {
        out.warnings.push_back(w);
    }
    if (const std::string n = never_selected_note(f, options.measure); !n.empty()) out.notes.push_back(n);
    if (const std::string w = numeric_names_warning(f, t, name); !w.empty()) out.warnings.push_back(w);
    if (const std::string w = duplicate_warning(t); !w.empty()) out.warnings.push_back(w);
    out.table = std::move(t);
    return out;
}

LoadedTable load_table(const std::string &path, const InputOptions &options) {
    const auto started = std::chrono::steady_clock::now();
    const std::string name = input_name(path);
    std::string why;
    LoadedTable out;
    {
        const InputBytes bytes = InputBytes::read(path, &why);
        if (!why.empty()) {
            out.errors.push_back("Cannot read " + name + ": " + why + ".");
            return out;
        }
        out = load_table_text(bytes.text(), name, options);
    }
    out.readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return out;
}

}  // namespace varnolith::cli
