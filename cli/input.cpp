/*
 * Reads a table through the core's reader and passes the result through the checks that depend on
 * the options. Both entry points go through checked_values, so text in memory and a file are
 * judged alike. Failures travel in the table's errors rather than as exceptions raised here.
 */
#include "input.hpp"

#include <chrono>
#include <utility>

#include "prepare/value_transforms.hpp"

namespace varnolith::cli {

namespace {

// The value checks after the reader's: the raw-counts warning comes before
// the reader's warnings, and a value that fails one leaves no table.
LoadedTable checked_values(LoadedTable t, const std::string &name, const InputOptions &options) {
    if (!t.errors.empty()) return t;
    // Builds a fresh result, so neither the values nor the reader's warnings outlive a refusal;
    // only the byte count and the time are carried over.
    const auto refused = [&](std::string message) {
        LoadedTable out;
        out.bytes = t.bytes;
        out.readSeconds = t.readSeconds;
        out.errors.push_back(std::move(message));
        return out;
    };
    if (options.log2) {
        if (const std::size_t low = log2_plus_one(t.table.values); low > 0)
            return refused(log2_below_minus_one_error(low, name));
    } else if (looks_like_raw_counts(t.wholeFromZero, t.largest)) {
        t.warnings.insert(t.warnings.begin(), raw_counts_warning(t.largest, name));
    }
    // Runs after the log2 step, so that the range is judged on the values the distances will be
    // computed from.
    if (options.measure == "euclidean") {
        const EuclideanRange e = euclidean_range(t.table.values, t.table.nCols);
        if (e.verdict != EuclideanRange::Verdict::fits)
            return refused(euclidean_range_error(e.verdict == EuclideanRange::Verdict::overflows, e.spread, name));
    }
    return t;
}

}  // namespace

LoadedTable load_table_text(std::string_view text, const std::string &name, const InputOptions &options) {
    return checked_values(read_table_text(text, name, options), name, options);
}

LoadedTable load_table(const std::string &path, const InputOptions &options) {
    const auto started = std::chrono::steady_clock::now();
    LoadedTable t = checked_values(read_table_file(path, options), input_name(path), options);
    // Replaces any time set earlier, so it covers the value checks as well as the reading, for a
    // refused table too.
    t.readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return t;
}

}  // namespace varnolith::cli
