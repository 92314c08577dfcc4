// How the core hands a loop to the worker threads without naming them.
#pragma once

#include <cstddef>
#include <functional>

namespace varnolith {

// Calls f(i) for every i < count, on the worker threads where it is given;
// the calls must write nothing in common. Empty: one after the other.
using ParallelFor = std::function<void(std::size_t count, const std::function<void(std::size_t)> &f)>;

// f(i) for every i < count, through `each` when it is given.
inline void run_tasks(const ParallelFor &each, std::size_t count, const std::function<void(std::size_t)> &f) {
    if (each) each(count, f);
    else
        for (std::size_t i = 0; i < count; ++i) f(i);
}

}  // namespace varnolith
