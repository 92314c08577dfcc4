/*
 * Checks names in one pass for emptiness, white space and NUL, keeping the first failure's index
 * and a total.
 */
#include "read/gene_names.hpp"

#include <algorithm>

namespace varnolith {

bool holds_white_space(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        // Independent of the locale; bytes of multi-byte UTF-8 characters match none of these.
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

std::optional<NameProblem> unusable_names(std::span<const std::string> names) {
    std::optional<NameProblem> p;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].empty() || holds_white_space(names[i]) || names[i].find('\0') != std::string::npos) {
            // Set only once: bad names at 1 and 3 give index 1, count 2.
            if (!p) p = NameProblem{i, 0};
            ++p->count;
        }
    return p;
}

}  // namespace varnolith
