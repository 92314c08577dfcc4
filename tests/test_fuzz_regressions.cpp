// Every input that once broke a fuzz target, and the seed corpora, replayed
// through the same targets with the ordinary compiler, so that a fixed fault
// stays fixed without a fuzzing build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#define VARNOLITH_FUZZ_REPLAY 1
#include "fuzz/fuzz_read_file.cpp"
#include "fuzz/fuzz_report_formats.cpp"
#include "fuzz/fuzz_split.cpp"
#include "fuzz/fuzz_table_reader.cpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

struct Target {
    const char *name;
    int (*one_input)(const std::uint8_t *, std::size_t);
};

const Target kTargets[] = {
    {"fuzz_split", fuzz_split::one_input},
    {"fuzz_table_reader", fuzz_table_reader::one_input},
    {"fuzz_read_file", fuzz_read_file::one_input},
    {"fuzz_report_formats", fuzz_report_formats::one_input},
};

void PrintTo(const Target &t, std::ostream *os) { *os << t.name; }

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, EveryKeptInputPassesItsChecks) {
    const Target &t = GetParam();
    const fs::path root = fs::path(VARNOLITH_TEST_DATA).parent_path() / "fuzz";
    int replayed = 0;
    for (const char *set : {"regressions", "corpus"}) {
        const fs::path dir = root / set / t.name;
        if (!fs::is_directory(dir)) continue;
        for (const auto &entry : fs::directory_iterator(dir)) {
            const std::string bytes = vt::read_text(entry.path());
            // read_file warns about short lines; the checks are what counts here.
            vt::capture_stderr([&] {
                EXPECT_NO_THROW(t.one_input(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()))
                    << entry.path();
            });
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0) << "no input found for " << t.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
