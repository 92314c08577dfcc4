// The R front end keeps its own copy of the measures, the argument limits and
// the nulls' defaults (its checks run before the call); it must say what the
// library says.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "prepare/distances.hpp"
#include "api/limits.hpp"
#include "api/null_defaults.hpp"

namespace {

// An unopened file yields an empty string rather than an error here, so a wrong path shows up only
// when the callers' searches find nothing.
std::string r_front_end() {
    std::ifstream in(std::string(VARNOLITH_TEST_DATA) + "/../../r/varnolith/R/dbf.R");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of `name <- 123L`, or -1 when the file has no such line.
long r_integer(const std::string &text, const std::string &name) {
    std::smatch m;
    // The newlines on both sides make the assignment fill its line: `x <- 12L` gives 12, while an
    // indented line or one with a trailing remark does not match.
    if (!std::regex_search(text, m, std::regex("\\n" + name + " <- ([0-9]+)L\\n"))) return -1;
    return std::stol(m[1]);
}

TEST(SharedTables, TheRFrontEndKeepsTheLibrarysMeasures) {
    const std::string text = r_front_end();
    std::smatch m;
    // The capture runs to the first closing parenthesis and may span lines. The assertion ends the
    // test on failure, since m[1] would hold nothing to parse.
    ASSERT_TRUE(std::regex_search(text, m, std::regex("\\ndbf_min_samples <- c\\(([^)]*)\\)")))
        << "dbf.R defines no dbf_min_samples";
    std::vector<std::pair<std::string, int>> r;
    // A named copy, because the regex iterators point into the string they walk and it must
    // outlive the loop.
    const std::string entries = m[1];
    const std::regex entry("([a-z]+) = ([0-9]+)L");
    for (auto it = std::sregex_iterator(entries.begin(), entries.end(), entry); it != std::sregex_iterator(); ++it)
        r.emplace_back((*it)[1], std::stoi((*it)[2]));
    std::vector<std::pair<std::string, int>> library;
    for (const varnolith::MeasureInfo &measure : varnolith::kMeasures)
        library.emplace_back(measure.name, measure.minSamples);
    // Vector equality also compares order and length, so a reordered, missing or extra measure
    // fails.
    EXPECT_EQ(r, library);
}

TEST(SharedTables, TheRFrontEndKeepsTheLibrarysLimits) {
    const std::string text = r_front_end();
    const varnolith::ArgumentLimits &l = varnolith::kLimits;
    EXPECT_EQ(r_integer(text, "min_genes"), l.minGenes);
    EXPECT_EQ(r_integer(text, "max_n_random"), l.maxRandom);
    EXPECT_EQ(r_integer(text, "max_fdr"), l.maxFdr);
    EXPECT_EQ(r_integer(text, "max_threads"), l.maxThreads);
}

TEST(SharedTables, TheRFrontEndKeepsTheLibrarysNullDefaults) {
    const std::string text = r_front_end();
    std::smatch m;
    // Searched for literally, not as a regex: spacing, line break and quotes must match too, so
    // reformatting the R list fails the test even with equal values.
    const std::string expected = std::string("\nnull_defaults <- list(\"") + varnolith::kOrderStatisticsName +
                                 "\" = list(nSimulations = " +
                                 std::to_string(varnolith::kOrderStatisticsSimulations) +
                                 "L, pool = \"all\"),\n                      " + varnolith::kClassicName +
                                 " = list(nSimulations = " + std::to_string(varnolith::kClassicSimulations) +
                                 "L, pool = " + std::to_string(varnolith::kClassicPool) + "L))\n";
    EXPECT_NE(text.find(expected), std::string::npos) << "dbf.R should hold:" << expected;
}

}  // namespace
