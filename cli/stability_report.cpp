/*
 * Turns the numbers of a finished run into text: a sentence on how the selected count varies over
 * the halves, and two tab-separated tables with a row per gene. spread_of reduces the counts to a
 * CountSpread, which spread_line then formats. Both tables are returned as whole strings for the
 * caller to write, and their per-row columns are indexed by the gene's row, so they must reach as
 * far as the list of names.
 */
#include "stability_report.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace varnolith::cli {

CountSpread spread_of(std::span<const int> counts) {
    CountSpread s;
    if (counts.empty()) return s;
    std::vector<int> sorted(counts.begin(), counts.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    s.least = sorted.front();
    s.most = sorted.back();
    // With an even count the two middle values are averaged, and the 2.0 keeps the half: 812 and
    // 815 give 813.5.
    s.median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    double sum = 0;
    for (const int c : sorted) sum += c;
    s.mean = sum / static_cast<double>(n);
    double squares = 0;
    for (const int c : sorted) squares += (c - s.mean) * (c - s.mean);
    // One count would divide by n - 1 = 0. For 2, 4 and 6 the squares sum to 8, and 8 / 2 gives an
    // sd of 2.
    s.sd = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0.0;
    return s;
}

std::string spread_line(const CountSpread &s, int halves, int halfSamples, int wholeSelected) {
    char b[320];
    std::snprintf(b, sizeof b,
                  "%d %s of %d samples selected %d to %d genes: median %g, mean %.1f, sd %.1f "
                  "(%.2f %% of the mean); the whole table selected %d",
                  halves, halves == 1 ? "half" : "halves", halfSamples, s.least, s.most, s.median,
                  s.mean, s.sd, s.mean > 0 ? 100 * s.sd / s.mean : 0.0, wholeSelected);
    return b;
}

std::string frequency_lines(const std::vector<std::string> &names, std::span<const double> frequency,
                            std::span<const double> kthDistance) {
    std::string s = "gene\tfrequency\tkth_distance\n";
    char b[64];
    for (std::size_t g = 0; g < names.size(); ++g) {
        s += names[g];
        std::snprintf(b, sizeof b, "\t%.6g\t%.9g\n", frequency[g], kthDistance[g]);
        s += b;
    }
    return s;
}

namespace {

// A tab, then the shortest text that reads back as v (inf, -inf and nan as such).
void add_exact(std::string &s, double v) {
    // The longest shortest-form double, such as -2.2250738585072014e-308, has 24 characters, so 32
    // bytes suffice.
    char b[32];
    const auto end = std::to_chars(b, b + sizeof b, v).ptr;
    s += '\t';
    s.append(b, end);
}

}  // namespace

std::string gene_lines(const std::vector<std::string> &names, const GeneColumns &c) {
    std::vector<bool> isSelected(names.size(), false);
    for (const int g : c.selected) isSelected[static_cast<std::size_t>(g)] = true;
    std::string s = "gene\tkth_distance\tq_value\tselected\textreme_sample\tkth_without_extreme\trests_on_one_sample";
    s += c.frequency.empty() ? "\n" : "\tfrequency\n";
    for (std::size_t g = 0; g < names.size(); ++g) {
        s += names[g];
        add_exact(s, c.kthDistance[g]);
        add_exact(s, c.qValue[g]);
        s += isSelected[g] ? "\t1" : "\t0";
        // A sample of -1 means there is none to name; the row then gets three NA fields, which
        // keeps its columns in step with the header.
        const int sample = c.support ? c.support->sample[g] : -1;
        if (sample >= 0) {
            s += '\t';
            s += c.sampleNames ? (*c.sampleNames)[static_cast<std::size_t>(sample)] : std::to_string(sample + 1);
            add_exact(s, c.support->kthWithout[g]);
            s += c.support->rests[g] ? "\t1" : "\t0";
        } else {
            s += "\tNA\tNA\tNA";
        }
        if (!c.frequency.empty()) add_exact(s, c.frequency[g]);
        s += '\n';
    }
    return s;
}

}  // namespace varnolith::cli
