/*
 * Cuts text in one pass through a 256-entry lookup table, so the cost per byte does not grow with
 * the number of delimiters.
 */
#include "read/split.hpp"

namespace varnolith {

std::vector<std::string_view> split_fields(std::string_view text, std::string_view delimiters) {
    bool isDelimiter[256] = {};
    for (const char c : delimiters) isDelimiter[static_cast<unsigned char>(c)] = true;
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        while (i < n && isDelimiter[static_cast<unsigned char>(text[i])]) ++i;
        const std::size_t start = i;
        while (i < n && !isDelimiter[static_cast<unsigned char>(text[i])]) ++i;
        // An empty run arises only when trailing delimiters leave start at n.
        if (i > start) fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

}  // namespace varnolith
