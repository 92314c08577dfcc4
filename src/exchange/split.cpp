/*
 * Cuts text into the non-empty runs between delimiter characters. split_fields does the scanning
 * and returns views into the caller's text; the C function split copies each view into a
 * terminated string of its own.
 */
#include "exchange/split.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include "varnolith.h"

namespace varnolith {

std::vector<std::string_view> split_fields(std::string_view text, std::string_view delimiters) {
    // One flag per byte value makes each test a single lookup. The cast to unsigned char keeps
    // bytes above 127 from becoming negative indices where char is signed.
    bool isDelimiter[256] = {};
    for (const char c : delimiters) isDelimiter[static_cast<unsigned char>(c)] = true;
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        while (i < n && isDelimiter[static_cast<unsigned char>(text[i])]) ++i;
        const std::size_t start = i;
        while (i < n && !isDelimiter[static_cast<unsigned char>(text[i])]) ++i;
        // Trailing delimiters leave an empty run at the end, which is dropped: `a,,b,` gives `a`
        // and `b`.
        if (i > start) fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

}  // namespace varnolith

extern "C" int split(char ***tokens, const char *text, const char *delimiters) {
    std::vector<std::string_view> fields;
    try {
        fields = varnolith::split_fields(text, delimiters);
    } catch (const std::bad_alloc &) {
        // No exception may cross the C boundary: out of memory gives no token.
        *tokens = static_cast<char **>(std::calloc(1, sizeof(char *)));
        return 0;
    }
    // At least one slot is requested, so a text without fields still yields a block to free, along
    // with the count 0.
    auto **out = static_cast<char **>(std::calloc(fields.size() ? fields.size() : 1, sizeof(char *)));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out[i] = static_cast<char *>(std::malloc(fields[i].size() + 1));
        std::memcpy(out[i], fields[i].data(), fields[i].size());
        out[i][fields[i].size()] = '\0';
    }
    *tokens = out;
    return static_cast<int>(fields.size());
}
