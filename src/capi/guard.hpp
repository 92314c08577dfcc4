// No exception may cross the C interface. Every exported function runs its
// work through guarded(): when the work throws, `fail` gets what went wrong
// and reacts as that function's contract says (a message, empty outputs), and
// whatever it returns is the function's result.
#pragma once

#include <exception>
#include <new>

namespace varnolith::capi {

struct Failure {
    bool outOfMemory = false;
    const char *what = "";  // valid only while `fail` runs
};

template <class Work, class Fail>
auto guarded(Work &&work, Fail &&fail) noexcept -> decltype(work()) {
    using Result = decltype(work());
    try {
        return work();
    } catch (...) {
        Failure f;
        try {
            throw;
        } catch (const std::bad_alloc &) {
            f = {true, "out of memory"};
        } catch (const std::exception &e) {
            f = {false, e.what()};
        } catch (...) {
            f = {false, "an unknown exception"};
        }
        try {
            return fail(f);
        } catch (...) {
            return Result();
        }
    }
}

// For the functions that have nothing to report and nothing to undo.
inline void ignore(const Failure &) {}

}  // namespace varnolith::capi
