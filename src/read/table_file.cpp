/*
 * Turns an input path or text into a checked table of genes by samples, or into the messages that
 * say why it cannot be one. read_table_file picks the reader by the input's form (10x folder,
 * HDF5, Matrix Market, else text), and each successful read ends in finish, which leaves out empty
 * columns, transposes on request and gathers notes and warnings. The functions before it word
 * single messages from the facts and problems the readers return, mostly giving an empty string
 * when there is nothing to say. check_frame applies part of the same checks to a table already in
 * memory.
 */
#include "read/table_file.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <optional>
#include <tuple>

#include "read/format_table.hpp"
#include "read/gene_names.hpp"
#include "read/h5ad_file.hpp"
#include "read/input_bytes.hpp"
#include "read/matrix_market.hpp"
#include "read/text_encoding.hpp"
#include "read/visible_text.hpp"

namespace varnolith {

namespace {

using Kind = TextTableProblem::Kind;
using messages::listed;
using messages::plural;
using messages::quoted;


// The default covers tabs and also any separator value without a case of its own, so a newly added
// separator would be called tabs until it gets one.
const char *separator_name(FieldSeparator s) {
    switch (s) {
    case FieldSeparator::Comma: return "commas";
    case FieldSeparator::Semicolon: return "semicolons";
    case FieldSeparator::Space: return "spaces";
    default: return "tabs";
    }
}

// The header line in p.text is searched for separators in the order tab, comma, semicolon, and the
// first one present decides the message. The header "gene,s1,s2" cut at tabs thus holds one field
// but 2 commas, which points at a wrong --sep.
std::string one_column_error(const TextTableProblem &p, FieldSeparator used, const std::string &name) {
    const auto count = [&](char c) { return static_cast<long long>(std::count(p.text.begin(), p.text.end(), c)); };
    const std::string head = "The input " + name + " has no sample column: its header line holds a single field";
    // A separator given with --sep that the table does not use.
    for (const auto &[c, one, many] : {std::tuple{'\t', "tab", "tabs"}, {',', "comma", "commas"}, {';', "semicolon", "semicolons"}})
        if (count(c) > 0)
            return head + " when cut at " + separator_name(used) + ", but " + plural(count(c), one, many) +
                   "; leave out --sep, or give the separator it uses.";
    // Spaces are looked at last because they may also stand inside names; they are blamed only
    // when none of the three other separators occurs in the header.
    if (const long long spaces = count(' '); spaces > 0)
        return "The input " + name + " is not tab-, comma- or semicolon-separated: its header line holds none of them but " +
               plural(spaces, "space", "spaces") + ". Separate the fields by tabs (for example with tr -s ' ' '\\t').";
    return head + " and no tab.";
}

// p.expected counts the name field too, hence the - 1 for the values: with 4 expected and 3 found,
// the message asks for a gene name and 3 values.
std::string field_count_error(const TextTableProblem &p, const std::string &name) {
    const std::string at = name + ": line " + std::to_string(p.line) + " has " + plural(p.found, "field", "fields");
    const std::string need = "a gene name and " + plural(p.expected - 1, "value", "values") +
                             ", one for each sample of the header";
    if (p.found < p.expected) return at + ", but " + std::to_string(p.expected) + " are needed: " + need + ".";
    return at + ", but the header asks for " + std::to_string(p.expected) + ": " + need + ".";
}

// Tells whether the data lines or the header are the likelier culprit. The majority is strict: 6
// agreeing lines of 10 give 12 > 10 and trust the header, while 5 of 10 give 10 > 10, which fails,
// and the header or separator is put in doubt.
std::string field_count_summary(const TextTableResult &r, const std::string &name) {
    const long agree = r.facts.linesAgreeing, all = r.facts.dataLines;
    const std::string share = std::to_string(agree) + " of " + std::to_string(all) + " data lines";
    if (2 * agree > all) return "Most data lines of " + name + " (" + share + ") agree with the header.";
    return "Only " + share + " of " + name + " agree with the header: the header or the separator may be wrong (see --sep).";
}

// Names the place of a bad field by line and column, and by sample when the column belongs to one
// with a name.
std::string at_field(const TextTableProblem &p, const std::string &name, const TextTableResult &r) {
    std::string s = name + ": line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
    // header[0] is the label of the name column, so the sample of field c
    // (from 1) is header[c - 1], past the annotation columns left out.
    const auto &header = r.table.header;
    // Signed on purpose, since the result can be negative: with two annotation columns, column 5
    // gives 5 - 1 - 2 = 2, the second sample, while column 1 gives -2. The test h >= 1 has to come
    // before the casts to std::size_t, which would turn a negative number into a huge index.
    const long h = static_cast<long>(p.column) - 1 - static_cast<long>(r.facts.annotationColumns.size());
    if (h >= 1 && static_cast<std::size_t>(h) < header.size() && !header[static_cast<std::size_t>(h)].empty())
        s += " (sample " + quoted(header[static_cast<std::size_t>(h)]) + ")";
    return s;
}

// Accepts an optional sign and then digits with exactly one comma among them: "7,59", "-0,5" and
// ",5" pass; "1,234,567", "1.234,5" and "1,5e3" do not.
bool looks_like_decimal_comma(std::string_view s) {
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    const std::size_t comma = s.find(',');
    // The size test refuses a comma standing alone, which the digit test below would let through.
    if (comma == std::string_view::npos || s.find(',', comma + 1) != std::string_view::npos || s.size() < 2) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == ','; });
}

// The hint for a field that is no number, told by the whole table: digits
// grouped in threes throughout are thousands (1,234), a comma followed by
// other than three digits anywhere makes the commas decimal ones (7,59).
std::string number_hint(std::string_view text, const TextTableFacts &f, bool decimalCommaGiven) {
    const bool comma = text.find(',') != std::string_view::npos, point = text.find('.') != std::string_view::npos;
    // The two halves mirror each other: a comma is odd only where the point is the decimal mark,
    // and a point only where the comma is.
    if (!f.decimalComma && comma) {
        // The whole table decides, not this field. "1,234" alone fits both readings; if the table
        // also holds "7,59", the grouped fields are 1 of 2, the counts differ, and the decimal
        // comma below is suggested instead.
        if (f.groupedCommaFields == f.commaFields)
            return " It has a thousands separator: read such a table with --thousands comma.";
        if (f.decimalCommaFields > 0 && looks_like_decimal_comma(text))
            return " It has a decimal comma: read such a table with --decimal-comma.";
    }
    if (f.decimalComma && point) {
        double v = 0;
        if (f.groupedPointFields == f.pointFields)
            return " It has a thousands separator: read such a table with --thousands point.";
        // Parsing again with a decimal point makes sure that the point is what stops the field
        // from being a number; a text such as "n.d." gets no hint. The wording then depends on
        // whether the decimal comma was asked for or came from the table itself.
        if (parse_field(text, false, &v, nullptr) == FieldValue::Number)
            return decimalCommaGiven ? " It has a decimal point: leave out --decimal-comma."
                                     : " It has a decimal point, but other values of the table have decimal commas.";
    }
    return {};
}

std::string number_error(const TextTableProblem &p, const std::string &name, const TextTableResult &r,
                         bool decimalCommaGiven) {
    return at_field(p, name, r) + ": " + quoted(p.text) + " is not a number." +
           number_hint(p.text, r.facts, decimalCommaGiven);
}

// p is the first such name and count the number of them all, so the message speaks of count - 1
// more; with a count of 1 that part is dropped.
std::string white_space_error(const TextTableProblem &p, long count, const std::string &name) {
    return name + ": the gene name " + quoted(p.text) + " on line " + std::to_string(p.line) + " holds white space" +
           (count > 1 ? ", and so do " + std::to_string(count - 1) + " more names" : std::string()) +
           "; the graph file separates names by spaces. Replace the white space in the names (for example by _).";
}

// Gives one message per problem. The meaning of p.text depends on the kind: for some it is the
// offending field or line, for others a description that goes into the sentence unquoted, as with
// Binary and Utf16. A new kind needs a case here, or its message is the bare input name.
std::string problem_message(const TextTableProblem &p, const TextTableResult &r, const std::string &name,
                            bool decimalCommaGiven) {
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
    case Kind::NotANumber: return number_error(p, name, r, decimalCommaGiven);
    case Kind::Infinite:
        return at_field(p, name, r) + ": " + quoted(p.text) +
               " is infinite; every value must be a finite number, or a missing value such as NA.";
    // For this kind p.found is no field count but the direction: above 0 the value is too large
    // for a double, otherwise it is too close to 0.
    case Kind::OutOfRange:
        return at_field(p, name, r) + ": " + quoted(p.text) +
               (p.found > 0 ? " lies beyond the range of a double (about 1.8e308)."
                            : " lies nearer 0 than the smallest double (about 4.9e-324), so it cannot be read as written.");
    case Kind::NoHeader:
        return "The input " + name + " has no header line: its first line, " + quoted(p.text) +
               ", reads as a gene's values, not as sample names. Add a header line (a label for the gene names, then "
               "one name per sample), as R's write.table(m, sep = \"\\t\", col.names = NA) writes it.";
    case Kind::MatrixMarket:
        return "The input " + name + " is a Matrix Market file (" + quoted(p.text) +
               "): a sparse matrix written as (row, column, value) triples, its gene and cell names in files of their "
               "own, none of them beside it. Give it with its features.tsv (or genes.tsv) and barcodes.tsv beside it, "
               "as 10x writes them (the folder or the .mtx file), or write it as a table of genes by samples (for "
               "example in R with Matrix::readMM and write.table).";
    case Kind::SeparatorLine:
        return "The first line of " + name + ", " + quoted(p.text) +
               ", names a separator the tool does not read; tables are tab-, comma- or semicolon-separated.";
    case Kind::Utf16:
        return "The input " + name + " is UTF-16 text (" + p.text +
               ") without its byte order mark; save it as UTF-8 text, or as UTF-16 with the mark, as spreadsheets "
               "write \"Unicode text\".";
    case Kind::NameWithSpace: return white_space_error(p, r.count(Kind::NameWithSpace), name);
    // The first nameless line is given by number and the others only as a count, which is why the
    // first is subtracted.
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

// Names a kind in the line that counts problems beyond the kept ones. Null means that no such line
// is written, as for the name problems, whose own messages already give their totals.
const char *more_of(Kind k) {
    switch (k) {
    case Kind::UnclosedQuote: return "quoted fields that are not closed";
    case Kind::FieldCount: return "lines with the wrong number of fields";
    case Kind::NotANumber: return "fields that are not numbers";
    case Kind::Infinite: return "infinite values";
    case Kind::OutOfRange: return "values beyond the range of a double";
    default: return nullptr;
    }
}

// Turns the problems into messages in their order. It relies on problems of one kind standing next
// to each other: both the test for a first one and the test for a last one look only at the
// neighbour in the list.
std::vector<std::string> error_messages(const TextTableResult &r, const std::string &name, bool decimalCommaGiven) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < r.problems.size(); ++i) {
        const TextTableProblem &p = r.problems[i];
        // Names are told once, with their count.
        const bool toldOnce = p.kind == Kind::NameWithSpace || p.kind == Kind::EmptyName;
        if (toldOnce && i > 0 && r.problems[i - 1].kind == p.kind) continue;
        out.push_back(problem_message(p, r, name, decimalCommaGiven));
        const bool lastOfKind = i + 1 == r.problems.size() || r.problems[i + 1].kind != p.kind;
        if (!lastOfKind) continue;
        // r.count gives the total of the kind, which can exceed the number of problems in the
        // list. If kKeptProblems were 5 and 12 fields were bad, the closing line would speak of 7
        // more.
        const long total = r.count(p.kind);
        if (const char *more = more_of(p.kind); more && total > static_cast<long>(kKeptProblems))
            out.push_back("... and " + std::to_string(total - static_cast<long>(kKeptProblems)) + " more " + more + ".");
        // The share of agreeing lines is added once, after the last field-count problem, because
        // it judges the whole file and not a single line.
        if (p.kind == Kind::FieldCount) out.push_back(field_count_summary(r, name));
    }
    return out;
}

// Lists the missing-value markers that the table really used, with the number of fields and of
// genes they affect.
std::string missing_note(const TextTableFacts &f) {
    std::string markers;
    for (std::size_t i = 0; i < kMissingMarkers.size(); ++i) {
        // markersSeen is a bit mask in the order of kMissingMarkers, and the shift binds before
        // the &. A mask of 5 (binary 101) names the markers 0 and 2. Reordering kMissingMarkers
        // changes what each bit means.
        if (!(f.markersSeen >> i & 1)) continue;
        if (!markers.empty()) markers += ", ";
        // The empty marker has no text to quote, so it is told in words.
        markers += kMissingMarkers[i].empty() ? std::string("empty fields") : quoted(kMissingMarkers[i]);
    }
    return "Note: " + plural(f.missing, "field holds a missing value", "fields hold missing values") + " (" + markers +
           ") in " + plural(f.rowsWithMissing, "gene", "genes") + "; missing values read as NaN.";
}

// `headerSamples`: the sample fields of the header as read, before any
// column was left out.
void describe_layout(const TextTableFacts &f, const Table &t, int headerSamples, const std::string &name,
                     TableFile &out) {
    // The conditions from here on are separate, so one table can earn several notes, and they
    // appear in the order of the tests.
    if (!f.separatorLine.empty())
        out.notes.push_back("Note: the first line of " + name + ", " + quoted(f.separatorLine) +
                            ", names its separator, as spreadsheets write it; it is not part of the table.");
    // Told only when the separator was detected: someone who gave it with --sep needs no news of
    // it.
    if (f.separatorDetected && f.separator == FieldSeparator::Comma)
        out.notes.push_back("Note: " + name + " is read as a comma-separated table (as R's write.csv and spreadsheets write it).");
    if (f.separatorDetected && f.separator == FieldSeparator::Semicolon && f.decimalComma)
        out.notes.push_back("Note: " + name + " is read as a semicolon-separated table with decimal commas (as R's "
                            "write.csv2 and spreadsheets write it).");
    // This note does not ask whether the separator was detected, since the absence of decimal
    // commas is worth telling for a separator given by hand too.
    if (f.separator == FieldSeparator::Semicolon && !f.decimalComma)
        out.notes.push_back("Note: " + name + " is read as a semicolon-separated table with decimal points: no value "
                            "holds a decimal comma.");
    if (f.separatorDetected && f.separator == FieldSeparator::Space)
        out.notes.push_back("Note: " + name + " is read as a space-separated table with quoted names (as R's "
                            "write.table writes it by default).");
    // The label of the name column may be empty, in which case the note speaks of the first column
    // instead of quoting nothing.
    if (f.seriesMatrix)
        out.notes.push_back("Note: " + name + " is a series-matrix file; the table between !series_matrix_table_begin and "
                            "!series_matrix_table_end is read, its " +
                            (t.header[0].empty() ? std::string("first") : quoted(t.header[0])) +
                            " column giving the gene names.");
    if (f.commentLines > 0)
        out.notes.push_back("Note: " + plural(f.commentLines, "comment line", "comment lines") + " (#) before the header of " +
                            name + (f.commentLines == 1 ? " is" : " are") + " skipped.");
    if (f.headerInComment)
        out.notes.push_back("Note: the header of " + name + " is a line that starts with '#': it holds as many fields "
                            "as the data lines, and the line after it reads as a gene.");
    if (f.headerTrailingSeparator)
        out.notes.push_back("Note: the header line of " + name +
                            " ends in a separator; the empty field after it is no sample and is left out.");
    // GCT comes first because it may have an annotation column as well, which the branch below
    // would otherwise ascribe to featureCounts.
    if (f.gct)
        out.notes.push_back("Note: " + name + " is a GCT file" +
                            (f.annotationColumns.empty() ? std::string()
                                                         : "; its " + quoted(f.annotationColumns[0]) +
                                                               " column describes the genes and is left out") +
                            ".");
    else if (!f.annotationColumns.empty())
        out.notes.push_back("Note: the columns " + listed(f.annotationColumns) + " of " + name +
                            " describe the genes (as featureCounts writes them) and are left out; the " +
                            plural(t.nCols, "column", "columns") + " after them are the samples.");
    // headerSamples is used here and not t.nCols, which may have shrunk when empty columns were
    // left out, or changed with a transposition; the note speaks of the header as it stands in the
    // input.
    if (f.rStyleHeader)
        out.notes.push_back("Note: the header of " + name +
                            " has one field fewer than its data lines, as R's write.table writes it; all " +
                            std::to_string(headerSamples) + " header fields are read as sample names.");
    if (f.missing > 0) out.notes.push_back(missing_note(f));
}

// Sorting brings equal names together, so that each run of them is one repeated name: B, A, A, C,
// A sorts to A, A, A, B, C and yields A 3 times. The sorted items are views into t.rowNames, which
// leaves the table's own order alone and requires it to stay unchanged meanwhile.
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
    // At most three names are spelled out, the first in sorted order, to keep the warning short
    // when thousands repeat.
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
    // Both facts are needed: names like 7157 and 672 are all numeric without a fraction and pass
    // as identifiers. The name quoted below is the first row's, which need not be the one with the
    // fraction.
    if (!f.numericNames || !f.fractionalName) return {};
    return "Warning: every gene name of " + name + " reads as a number, such as " + quoted(t.rowNames.front()) +
           "; the table may have been written without row names (as R's write.table(m, row.names = FALSE) writes it), "
           "so that its first sample is read as the names.";
}

// Genes whose every distance is undefined: one missing value is enough, and
// a constant row has no correlation (its ranks are all tied, which Spearman's
// measure still takes).
std::string never_selected_note(const TextTableFacts &f, const std::string &measure) {
    // Under the euclidean and spearman measures a constant row still has distances, so it is not
    // counted. With 3 genes missing values and 2 constant ones, pearson gives a total of 5 and
    // euclidean 3. The sum takes the two counts as disjoint: a gene present in both would be
    // counted twice.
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

// Quantification files of one sample (salmon's quant.sf, kallisto's
// abundance.tsv, RSEM's .results) hold measures of that sample in their
// columns: no table of samples, whichever columns were left out.
std::string quantification_error(const std::vector<std::string> &header, const std::string &name) {
    // Spelled in lower case, since the header fields are lowered before the comparison; an entry
    // with a capital would never match.
    static const std::array<std::string_view, 11> kMeasures = {
        "length", "effectivelength", "tpm", "numreads", "eff_length", "est_counts", "effective_length",
        "expected_count", "fpkm", "transcript_id(s)", "gene_id(s)"};
    // At least one of these has to occur, because the other measures are less specific: a header
    // of gene, Length and TPM matches kMeasures throughout but holds none of these and is let
    // through. Name, Length, EffectiveLength, TPM, NumReads is refused.
    static const std::array<std::string_view, 6> kTelling = {"effectivelength", "numreads", "eff_length",
                                                             "est_counts", "effective_length", "expected_count"};
    if (header.size() < 3) return {};
    bool telling = false;
    // Starts at 1 because header[0] labels the name column and says nothing about samples.
    for (std::size_t i = 1; i < header.size(); ++i) {
        std::string lower = header[i];
        // The parameter is unsigned char because std::tolower is undefined for negative values,
        // which a plain char can hold for bytes above 127.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // A single column that is no known measure, such as a sample name, is enough to take the
        // input for an ordinary table.
        if (std::find(kMeasures.begin(), kMeasures.end(), lower) == kMeasures.end()) return {};
        telling = telling || std::find(kTelling.begin(), kTelling.end(), lower) != kTelling.end();
    }
    if (!telling) return {};
    std::vector<std::string> columns(header.begin() + 1, header.end());
    return "The input " + name + " is the quantification file of one sample: its columns " + listed(columns) +
           " are measures of that sample, not samples. Join the files of all samples into one table, one column per "
           "sample (their NumReads or est_counts, or their TPM), and read that.";
}

// The rows' facts: how many values of each column are missing.
std::vector<long> missing_per_column(const Table &t) {
    // The values lie row by row, so the index modulo nCols is the column: with 3 columns, value 7
    // belongs to row 2, column 1, both from 0. Without columns there must be no values either, or
    // the modulo would divide by zero.
    std::vector<long> n(static_cast<std::size_t>(t.nCols), 0);
    for (std::size_t i = 0; i < t.values.size(); ++i)
        n[i % static_cast<std::size_t>(t.nCols)] += std::isnan(t.values[i]);
    return n;
}

// A separator at the end of every data line is no column: its field is empty
// on every line. With the header's own trailing separator the column is
// nameless; without it the data lines hold one field more than the header,
// which the reader took for a header without a label (as R writes it).
std::string leave_out_trailing_separator(TextTableResult &r, const std::string &name) {
    Table &t = r.table;
    TextTableFacts &f = r.facts;
    // Two columns are needed so that a sample remains after the last one goes; without rows, a
    // column would count as empty for want of any field.
    if (t.nCols < 2 || t.nRows() == 0) return {};
    const auto last = static_cast<std::size_t>(t.nCols) - 1;
    // The mask has to be exactly the bit of the empty field. A last column with NA anywhere was
    // written on purpose, and is left to the check for samples without values.
    if (last >= f.columnMarkers.size() || f.columnMarkers[last] != 1u) return {};  // empty fields only
    // The mask tells which markers occur but not how often, so the count has to confirm that no
    // line holds a value here.
    if (missing_per_column(t)[last] != t.nRows()) return {};
    const bool headerToo = !f.rStyleHeader;
    // A named last column is a real sample that happens to be empty, not the trace of a separator.
    if (headerToo && !t.header.back().empty()) return {};
    if (!headerToo) {
        // The header had its label after all: the samples are the fields after it.
        t.header.erase(t.header.begin());
        // Keeps the header at nCols + 1 fields. With the stored header (label, gene, s1, s2) and 3
        // columns, the erase gives (gene, s1, s2) and this adds a nameless field for the last
        // column, so that gene becomes the label and the column left out below is the nameless
        // one.
        t.header.emplace_back();
        // Without this, describe_layout would still tell that the header is one field short as R
        // writes it, which no longer holds.
        f.rStyleHeader = false;
    }
    leave_out_columns(r, {static_cast<int>(last)});
    const std::string sep = f.separator == FieldSeparator::Comma       ? "a comma"
                            : f.separator == FieldSeparator::Semicolon ? "a semicolon"
                            : f.separator == FieldSeparator::Space     ? "a space"
                                                                       : "a tab";
    return "Note: " + std::string(headerToo ? "every line" : "every data line") + " of " + name + " ends in " + sep +
           "; the empty field after it is no sample and is left out.";
}

// A sample without a single value (a failed array, an empty column of a
// spreadsheet) would leave every gene with a missing value and none
// selected: it is left out, so that the other samples still count.
std::string leave_out_empty_samples(TextTableResult &r, const std::string &name) {
    Table &t = r.table;
    // A sample without values accounts for at least nRows missing ones, so fewer than that in the
    // whole table rule it out without a scan. With 100 genes and 80 missing values no column can
    // be empty. A table of a single gene is left alone, since one missing value would already make
    // a column empty.
    if (t.nRows() < 2 || r.facts.missing < t.nRows()) return {};
    const std::vector<long> missing = missing_per_column(t);
    std::vector<int> empty;
    std::vector<std::string> names;
    for (int c = 0; c < t.nCols; ++c)
        if (missing[static_cast<std::size_t>(c)] == t.nRows()) {
            empty.push_back(c);
            // The name is copied now, before leave_out_columns takes it out of the header; the + 1
            // steps over the label in header[0].
            names.push_back(t.header[static_cast<std::size_t>(c) + 1]);
        }
    // If every sample is empty, leaving them out would leave no table at all, so it is kept as it
    // is.
    if (empty.empty() || static_cast<int>(empty.size()) == t.nCols) return {};
    leave_out_columns(r, empty);
    const bool one = names.size() == 1;
    return "Warning: " + std::string(one ? "sample " : "samples ") + listed(names) + " of " + name +
           (one ? " holds" : " hold") + " no value (every gene's is missing, as from a failed array); " +
           (one ? "it is" : "they are") + " left out, so that the genes' other samples still count.";
}

// To be called after the transposition, when t.rowNames holds what were the header's sample names.
// Those now have to meet the rules for gene names: bad->index is the first that does not, and
// bad->count the number of them all.
std::string transposed_names_error(const Table &t, const std::string &name) {
    const auto bad = unusable_names(t.rowNames);
    if (!bad) return {};
    const std::string &first = t.rowNames[bad->index];
    return name + ": with --transpose the sample names of the header are the gene names, but " +
           (first.empty() ? "sample " + std::to_string(bad->index + 1) + " has none"
                          : quoted(first) + " holds white space") +
           (bad->count > 1 ? ", and so do " + std::to_string(bad->count - 1) + " more" : std::string()) +
           "; every gene needs a name without white space for the selected names and the graph file.";
}

// Names of samples or cells where gene names belong: 10x cell barcodes
// (AAACCTGAGAAGGCCT-1) and the accessions of samples and runs (GSM1,
// SRR1234567, TCGA-02-0001).
bool cell_barcode(std::string_view s) {
    // Without a dash this is npos, and substr(0, npos) takes the whole text, so a bare barcode is
    // tested in full.
    const std::size_t dash = s.find('-');
    const std::string_view bases = s.substr(0, dash);
    // The minimum of 10 letters keeps short gene symbols written in the same four letters, such as
    // CAT, from passing as barcodes.
    if (bases.size() < 10 || !std::all_of(bases.begin(), bases.end(), [](char c) { return c == 'A' || c == 'C' || c == 'G' || c == 'T'; }))
        return false;
    const std::string_view tail = dash == std::string_view::npos ? std::string_view() : s.substr(dash + 1);
    // A dash must be followed by digits alone: AAACCTGAGA and AAACCTGAGA-1 pass, while AAACCTGAGA-
    // and AAACCTGAGA-1-2 do not.
    return dash == std::string_view::npos ||
           (!tail.empty() && std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// Apart from TCGA names, a prefix must be followed by at least one digit and nothing else. SRS123
// passes, but the gene SRSF1 starts with SRS too and is refused for its F.
bool sample_accession(std::string_view s) {
    if (s.starts_with("TCGA-")) return true;
    for (const std::string_view prefix : {"GSM", "SRR", "ERR", "DRR", "SRX", "ERX", "SRS", "ERS", "SAMN", "SAMEA"})
        if (s.size() > prefix.size() && s.starts_with(prefix) &&
            std::all_of(s.begin() + static_cast<long>(prefix.size()), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    return false;
}

// Collects up to two reasons for suspicion, the shape of the table and the look of its row names,
// and joins them into one warning. check_frame replaces the option named in the last sentence, so
// the text has to keep the word --transpose.
std::string transposed_warning(const Table &t, const std::string &name) {
    std::string why;
    if (t.nCols > t.nRows())
        why = "it has more samples (" + std::to_string(t.nCols) + ") than genes (" + std::to_string(t.nRows()) + ")";
    for (const auto &kind : {std::pair{&cell_barcode, "cell barcodes"}, std::pair{&sample_accession, "sample IDs"}}) {
        bool (*const test)(std::string_view) = kind.first;
        const auto n = std::count_if(t.rowNames.begin(), t.rowNames.end(), [test](const std::string &g) { return test(g); });
        // More than half of the names must match, so that a few odd ones raise no alarm: of 10
        // genes, 5 are not enough and 6 are. Past this line n is above 0, so the search below does
        // find a name.
        if (n == 0 || 2 * n <= t.nRows()) continue;
        const auto first = std::find_if(t.rowNames.begin(), t.rowNames.end(), [test](const std::string &g) { return test(g); });
        why += (why.empty() ? "" : ", and ") + std::string("its gene names look like ") + kind.second + ", such as " +
               quoted(*first);
        // One kind of name is reason enough, so the second is not tried after a match.
        break;
    }
    if (why.empty()) return {};
    return "Warning: " + name + " may be transposed, with the samples as its rows: " + why +
           ". --transpose reads its columns as the genes.";
}

// The GCT file's second line: its numbers of genes and samples, which must be
// what the file holds (a table cut short otherwise passes for a whole one).
std::string gct_dimensions_error(const TextTableResult &r, const std::string &name) {
    const std::string &d = r.facts.gctDimensions;
    const std::size_t tab = d.find('\t');
    // Accepts digits only, without sign or blanks, and writes *n only on success. The limit of 12
    // digits keeps std::stoll within the range of long long, so it cannot throw.
    const auto whole = [](std::string_view s, long long *n) {
        if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
        *n = std::stoll(std::string(s));
        return true;
    };
    long long genes = 0, samples = 0;
    std::string_view second = tab == std::string::npos ? std::string_view() : std::string_view(d).substr(tab + 1);
    // Cuts the padding only when nothing but tabs follows: "100\t12\t\t" leaves 12 as the second
    // number, whereas "100\t12\t3" stays whole and is refused below for its tab.
    if (const std::size_t more = second.find('\t'); more != std::string_view::npos &&
                                                   second.find_first_not_of('\t', more) == std::string_view::npos)
        second = second.substr(0, more);  // spreadsheets pad the line with empty fields
    if (tab == std::string::npos || !whole(std::string_view(d).substr(0, tab), &genes) || !whole(second, &samples))
        return "The input " + name + " starts like a GCT file (#1.2), but its second line, " + quoted(d) +
               ", is not the numbers of genes and samples separated by a tab.";
    const Table &t = r.table;
    // Compares with the table as it was read, so this has to run before finish, which may leave
    // out samples or swap rows and columns.
    if (genes == t.nRows() && samples == t.nCols) return {};
    return "The input " + name + " is a GCT file whose second line declares " +
           plural(genes, "gene", "genes") + " and " + plural(samples, "sample", "samples") + ", but it holds " +
           plural(t.nRows(), "gene", "genes") + " and " + plural(t.nCols, "sample", "samples") +
           "; the file may be cut short.";
}

// A GEO SOFT family file: metadata and the table of each sample in blocks
// (^SAMPLE), not one table; the series matrix file holds that table.
std::string soft_error(std::string_view text, const std::string &name) {
    // Only the first line decides whether this is a SOFT file; when the text has no line end,
    // substr takes it all.
    std::string_view first = text.substr(0, text.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    // "^SERIES = GSE1" or "!Series_title = ...": a key without blanks, then " = ". A series
    // matrix's lines hold a tab after the key instead.
    const std::size_t equals = first.find(" = ");
    // The key before " = " must hold no blank or tab. "!Series_title = Liver" is SOFT; a
    // series-matrix line with a tab after the key is not, even if its title holds " = ", because
    // the tab then lies before it.
    const bool soft = (first.starts_with("^") || first.starts_with("!Series_") || first.starts_with("!Database_")) &&
                      equals != std::string_view::npos && first.substr(0, equals).find_first_of(" \t") == std::string_view::npos;
    if (!soft) return {};
    std::string series;
    // Looks through the whole text, as the series may be named after other blocks. The 10 below is
    // the length of "^SERIES = "; if no line end follows, the count becomes very large and substr
    // stops at the end of the text.
    if (const std::size_t at = text.find("^SERIES = "); at != std::string_view::npos) {
        const std::string_view id = text.substr(at + 10, text.find_first_of("\r\n", at) - at - 10);
        // The identifier goes into a file name and a web address in the message, so an empty, long
        // or blank-holding one is dropped and the general file name is shown.
        if (!id.empty() && id.size() < 20 && id.find_first_of(" \t") == std::string_view::npos) series = id;
    }
    const std::string matrix = series.empty() ? std::string("GSExxx_series_matrix.txt.gz") : series + "_series_matrix.txt.gz";
    return "The input " + name + " is a GEO SOFT file (" + quoted(first.substr(0, 80)) +
           "): it holds the table of each sample in a block of its own, not one table of genes by samples. Read the "
           "series matrix file instead: " + matrix + ", under \"Series Matrix File(s)\" on the series' page" +
           (series.empty() ? std::string() : " (https://www.ncbi.nlm.nih.gov/geo/query/acc.cgi?acc=" + series + ")") +
           "; it is read as it is, gzip and all.";
}

// What every format shares once its table is read: columns left out, the
// transposition asked for, the notes on the layout, the checks of the names.
// `knownOrientation`: the format says which are the genes (GCT, 10x, AnnData),
// so that the table is not suspected of being transposed.
void finish(TextTableResult &r, const std::string &name, const TableFileOptions &options, bool knownOrientation,
            TableFile &out) {
    // Taken before any column goes, for the note on the R-style header.
    const int headerSamples = r.table.nCols;
    // The trailing separator has to be dealt with first: its column is missing on every line too,
    // and the next call would report it as a failed sample without a name.
    const std::string trailing = leave_out_trailing_separator(r, name);
    const std::string failedSamples = leave_out_empty_samples(r, name);
    if (options.transpose) {
        // Comes after the two calls above, which look for columns that are empty in the input's
        // own layout; after the swap those would be rows.
        transpose_table(r);
        if (const std::string e = transposed_names_error(r.table, name); !e.empty()) {
            // The errors alone are handed over here; out.table stays empty, so a caller has to
            // look at out.errors before using the table.
            out.errors.push_back(e);
            return;
        }
    }
    const TextTableFacts &f = r.facts;
    Table &t = r.table;
    describe_layout(f, t, headerSamples, name, out);
    if (!trailing.empty()) out.notes.push_back(trailing);
    out.missingValues = f.missing;
    out.wholeFromZero = f.wholeNonNegative;
    out.largest = f.largest;
    if (const std::string n = never_selected_note(f, options.measure); !n.empty()) out.notes.push_back(n);
    if (!failedSamples.empty()) out.warnings.push_back(failedSamples);
    if (const std::string w = numeric_names_warning(f, t, name); !w.empty()) out.warnings.push_back(w);
    if (const std::string w = duplicate_warning(t); !w.empty()) out.warnings.push_back(w);
    // Someone who asked for the transposition has settled the orientation, and a format that
    // states it leaves nothing to suspect.
    if (!options.transpose && !knownOrientation)
        if (const std::string w = transposed_warning(t, name); !w.empty()) out.warnings.push_back(w);
    // The move comes last because t is a reference to r.table, which the notes and warnings above
    // still read.
    out.table = std::move(t);
}

// A table of another format than text, through the checks every table passes.
TableFile finish_format(FormatTable &&read, const std::string &name, const TableFileOptions &options) {
    TableFile out;
    out.bytes = read.bytes;
    out.errors = std::move(read.errors);
    if (!out.errors.empty()) return out;
    out.notes = std::move(read.notes);
    finish(read.read, name, options, true, out);
    return out;
}

}  // namespace

// Checks a table that is already in memory. On an infinite value it returns an error and leaves
// the table as it was; otherwise the table may come back without its empty samples, their
// positions listed in leftOut.
FrameCheck check_frame(Table &table, const std::string &name, bool orientationKnown,
                       const std::string &transposeSetting) {
    FrameCheck out;
    const auto n = static_cast<std::size_t>(table.nCols);
    for (std::size_t i = 0; i < table.values.size(); ++i) {
        if (!std::isinf(table.values[i])) continue;
        // Row and column of the flat index: with 3 samples, value 7 is gene 2 and sample 1 from 0,
        // whose name is header[2] because of the label in front.
        const std::size_t g = i / n, c = i % n;
        long long more = 0;
        // Counts on from the first infinite value, so that the message gives the total at once and
        // not one value per attempt.
        for (std::size_t j = i + 1; j < table.values.size(); ++j) more += std::isinf(table.values[j]);
        out.error = name + " holds " + plural(more + 1, "infinite value", "infinite values") + ", the first " +
                    (table.values[i] > 0 ? "inf" : "-inf") + " of gene " + quoted(table.rowNames[g]) + " in sample " +
                    quoted(table.header[c + 1]) + "; a distance with it is undefined. Replace such values by NaN " +
                    "(missing), or by finite values.";
        return out;
    }
    TextTableResult r;
    // The helpers below work on a TextTableResult, so the table is moved into one and back at the
    // end. In between the caller's table is emptied: a return added there would lose its contents.
    r.table = std::move(table);
    // The new result knows nothing of these values yet, and leave_out_empty_samples reads
    // facts.missing to decide whether to look at all.
    recount_facts(r);
    const int before = r.table.nCols;
    // Counted before columns are left out, since leftOut has to give positions in the caller's
    // numbering: if column 1 of 4 is empty, it holds 1, although the table then has 3 columns.
    const std::vector<long> missing = missing_per_column(r.table);
    // Here the warnings go out without their prefix; 9 is the length of "Warning: ".
    const auto strip = [](std::string w) { return w.rfind("Warning: ", 0) == 0 ? w.substr(9) : w; };
    if (const std::string w = leave_out_empty_samples(r, name); !w.empty()) {
        out.warnings.push_back(strip(w));
        for (int c = 0; c < before; ++c)
            if (missing[static_cast<std::size_t>(c)] == r.table.nRows()) out.leftOut.push_back(c);
    }
    if (!orientationKnown)
        if (std::string w = transposed_warning(r.table, name); !w.empty()) {
            const std::string option = "--transpose";
            // Takes the last occurrence, because the input's name or a gene name earlier in the
            // text could hold the same word. If the warning ceased to name the option, rfind would
            // give npos and replace would throw.
            w.replace(w.rfind(option), option.size(), transposeSetting);
            out.warnings.push_back(strip(w));
        }
    table = std::move(r.table);
    return out;
}

// A path of "-" stands for standard input, here as in read_table_file, and is worded instead of
// quoted.
std::string input_name(const std::string &path) {
    return path == "-" ? std::string("standard input") : quoted(path);
}

std::string raw_counts_warning(double largest, const std::string &name) {
    char top[32];
    // "%.0f" writes the count in full, without an exponent or decimals; snprintf cuts whatever
    // would not fit into top.
    std::snprintf(top, sizeof top, "%.0f", largest);
    return "Warning: " + name + " looks like raw counts: every value is a whole number, the largest " + top +
           ". Distances between raw counts follow the largest genes; --log2 reads the values as log2(x + 1).";
}

// At x = -1 the logarithm is that of 0, and below it that of a negative number, neither of which
// gives a finite value; low is the count of such values.
std::string log2_below_minus_one_error(std::size_t low, const std::string &name) {
    return "Option --log2 reads log2(x + 1), but " + name + " holds " +
           plural(static_cast<long long>(low), "value", "values") + " at or below -1.";
}

// Words the two ways a squared difference leaves the range of doubles: a spread of 1e200 squares
// to 1e400, past the largest, and one of 1e-170 to 1e-340, below the smallest normal one. The
// caller has determined which of them applies.
std::string euclidean_range_error(bool overflows, double spreadValue, const std::string &name) {
    char spread[32];
    std::snprintf(spread, sizeof spread, "%.3g", spreadValue);
    const std::string head = "The euclidean distances of " + name + " cannot be computed in doubles: ";
    const std::string fix = " Rescale the table, or choose a measure whose distances do not depend on the scale "
                            "(pearson, spearman, spm or spgm).";
    if (overflows)
        return head + "its values spread over " + spread + " within a sample, and the squares of such differences "
               "reach past the largest double (about 1.8e308)." + fix;
    return head + "its values spread over no more than " + spread + " within a sample, and the squares of such "
           "differences lie below the smallest normal double (about 2.2e-308), where they lose their digits." + fix;
}

// Reads a text table in a fixed order of checks, each refusal returning with its message:
// encoding, options, SOFT files, quantification files, the reader's problems, GCT dimensions.
// Files of a recognizable wrong type come before the reader's problems, so that their message
// names the cause and not a symptom such as a wrong field count.
TableFile read_table_text(std::string_view bytes, const std::string &name, const TableFileOptions &options,
                          const std::function<void(std::size_t, std::size_t)> &passedOver) {
    TableFile out;
    out.bytes = bytes.size();
    const DecodedText decoded = decode_text(bytes);
    if (!decoded.problem.empty()) {
        out.errors.push_back("The input " + name + " starts with the byte order mark of UTF-16 text (" +
                             decoded.utf16 + "), but " + decoded.problem + "; save the table again as UTF-8 text.");
        return out;
    }
    // This conflict shows in the options alone and is refused before any reading. Its counterpart
    // for the point has to wait, since the table itself can bring the decimal comma.
    if (options.thousands == ',' && options.decimalComma) {
        out.errors.push_back("Options --thousands comma and --decimal-comma cannot be used together: the comma would "
                             "be both the decimal mark and the thousands separator.");
        return out;
    }
    if (const std::string e = soft_error(decoded.text(bytes), name); !e.empty()) {
        out.errors.push_back(e);
        return out;
    }
    TextTableOptions o;
    o.separator = options.separator;
    o.decimalComma = options.decimalComma;
    o.thousands = options.thousands;
    o.threads = options.threads;
    // The ranges passed on count in the text being read. Only unconverted text is the caller's own
    // bytes; after a conversion the offsets would point to other places of the input.
    if (!decoded.isConverted) o.passedOver = passedOver;
    TextTableResult r = read_text_table(decoded.text(bytes), o);
    // A quantification file's columns are measures of one sample, whether or
    // not they all read as numbers.
    if (const std::string q = quantification_error(r.table.header, name); !q.empty()) {
        out.errors.push_back(q);
        return out;
    }
    // The fact about the decimal comma is relied on only if the values were reached. For another
    // problem, such as an empty input, the complaint about the option would hide the real cause.
    const bool valuesRead = r.problems.empty() || r.count(Kind::NotANumber) > 0;
    if (valuesRead && options.thousands == '.' && !r.facts.decimalComma) {
        out.errors.push_back("Option --thousands point needs the decimal comma (--decimal-comma, or a "
                             "semicolon-separated table): the point would be both the decimal mark and the thousands "
                             "separator.");
        return out;
    }
    if (!r.problems.empty()) {
        out.errors = error_messages(r, name, options.decimalComma);
        return out;
    }
    // Has to stand before finish, so that the declared numbers meet the table as the file holds
    // it.
    if (r.facts.gct)
        if (const std::string e = gct_dimensions_error(r, name); !e.empty()) {
            out.errors.push_back(e);
            return out;
        }
    if (decoded.utf16)
        out.notes.push_back("Note: " + name + " is UTF-16 text (" + decoded.utf16 +
                            ", with its byte order mark, as spreadsheets write \"Unicode text\"); it is read as such.");
    if (decoded.carriageReturns)
        out.notes.push_back("Note: the lines of " + name +
                            " end in a lone carriage return (CR), as old Mac programs write them; they are read as "
                            "line ends.");
    finish(r, name, options, r.facts.gct, out);
    return out;
}

// Reads a file, folder or standard input by whichever reader fits. Problems come back in the
// errors of the result, like those of read_table_text.
TableFile read_table_file(const std::string &path, const TableFileOptions &options) {
    const auto started = std::chrono::steady_clock::now();
    const std::string name = input_name(path);
    TableFile out;
    // Used where the input turns out to be something without layers, so that a --layer given by
    // mistake is refused and not silently ignored.
    const auto layerRefused = [&] {
        TableFile failed;
        failed.errors.push_back("Option --layer names a layer of an AnnData (.h5ad) file, but " + name + " is none.");
        return failed;
    };
    // A lambda, so that each of its returns leads to the one place below where the time is taken.
    const auto read = [&]() -> TableFile {
        // Folders are tried before the input is opened, because their contents are reached through
        // the three files and not through the path itself.
        if (path != "-")
            if (const std::optional<TenxFiles> folder = tenx_files_in(path))
                return options.layer.empty() ? finish_format(read_tenx(*folder, name), name, options) : layerRefused();
        std::string why;
        // bytes has to outlive the text read from it: bytes.text() is a view, and the function
        // handed to the text reader at the end refers to bytes to release the ranges already read.
        InputBytes bytes = InputBytes::read(path, &why);
        if (!why.empty()) {
            TableFile failed;
            failed.errors.push_back("Cannot read " + name + ": " + why + ".");
            return failed;
        }
        // HDF5 reads the file itself, by its path; a damaged .h5ad file is
        // still refused as one.
        if (looks_like_hdf5(bytes.text()) || (path != "-" && h5ad_named(path))) {
            // The bytes served only to recognize the format and are dropped before HDF5 opens the
            // path. Standard input has no path to open again and is refused.
            bytes = InputBytes();
            if (path == "-") {
                TableFile failed;
                failed.errors.push_back(h5ad_from_stream_error(name));
                return failed;
            }
            return finish_format(read_h5ad(path, name, options.layer), name, options);
        }
        // From here on no format has layers, so the option can be refused once for both Matrix
        // Market and text.
        if (!options.layer.empty()) return layerRefused();
        // Without the names files beside it, or from standard input, a Matrix Market file goes on
        // to the text reader, which has a problem kind of its own for it that explains what is
        // needed.
        if (path != "-" && looks_like_matrix_market(bytes.text()))
            if (const std::optional<TenxFiles> beside = tenx_files_beside(path))
                return finish_format(read_tenx(*beside, name), name, options);
        // The reader goes over a mapped file's pages twice, and they would
        // otherwise stay in memory beside the table until it is read.
        return read_table_text(bytes.text(), name, options,
                               [&bytes](std::size_t begin, std::size_t end) { bytes.let_go(begin, end); });
    };
    out = read();
    // Covers the checks in finish as well as the reading, and is set for refused inputs too.
    out.readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return out;
}

}  // namespace varnolith
