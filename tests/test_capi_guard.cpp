// The one guard of the C interface: whatever the work throws, the failure
// reaches `fail` classified, and the entry returns fail's result.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "capi/guard.hpp"

namespace {

using varnolith::capi::Failure;
using varnolith::capi::guarded;

// Each row pairs a function that throws with the classification and text expected from it. The
// parameterized test runs the rows through guarded, and two plain tests cover work that succeeds
// and a fail that itself throws.
struct Thrown {
    const char *name;
    void (*raise)();
    bool outOfMemory;
    std::string what;
};

class Guard : public testing::TestWithParam<Thrown> {};

TEST_P(Guard, HandsEveryExceptionToFailAndReturnsItsResult) {
    const Thrown &t = GetParam();
    Failure seen;
    std::string what;
    // The 1 would come back only if raise returned, so -1 can only be fail's result.
    const int result = guarded([&]() -> int { t.raise(); return 1; },
                               [&](const Failure &f) {
                                   seen = f;
                                   // Copied while fail runs, so the check below does not depend on
                                   // how long the text behind f.what lives.
                                   what = f.what;
                                   return -1;
                               });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(seen.outOfMemory, t.outOfMemory);
    EXPECT_EQ(what, t.what);
}

// An int has no what(), so the last row expects a fixed text.
INSTANTIATE_TEST_SUITE_P(
    CApi, Guard,
    testing::Values(Thrown{"bad_alloc", [] { throw std::bad_alloc(); }, true, "out of memory"},
                    Thrown{"runtime_error", [] { throw std::runtime_error("disk gone"); }, false, "disk gone"},
                    Thrown{"foreign", [] { throw 42; }, false, "an unknown exception"}),
    [](const testing::TestParamInfo<Thrown> &i) { return std::string(i.param.name); });

TEST(Guard, PassesTheResultOfWorkThatSucceeds) {
    bool failed = false;
    EXPECT_EQ(guarded([] { return 7; }, [&](const Failure &) { failed = true; return 0; }), 7);
    EXPECT_FALSE(failed);
}

TEST(Guard, AFailThatThrowsGivesTheEmptyResult) {
    // Both lambdas only throw, so without the explicit return type they would deduce void.
    const auto *p = guarded([]() -> const char * { throw std::runtime_error("x"); },
                            [](const Failure &) -> const char * { throw 1; });
    EXPECT_EQ(p, nullptr);
}

}  // namespace
