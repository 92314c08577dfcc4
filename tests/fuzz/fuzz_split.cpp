// split and the internal field splitter on arbitrary bytes and delimiter sets,
// against a byte-by-byte model of what a token is.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "read/split.hpp"
#include "fuzz_support.hpp"
#include "varnolith.h"

namespace fuzz_split {

// The maximal runs of bytes not in `delimiters`, one byte at a time.
std::vector<std::string> model(std::string_view text, std::string_view delimiters) {
    std::vector<std::string> out;
    std::string current;
    for (const char c : text) {
        if (delimiters.find(c) != std::string_view::npos) {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

int one_input(const std::uint8_t *data, std::size_t size) {
    vfuzz::Bytes in{data, size};
    const std::string delimiters(in.take(in.take() % 8));
    const std::string text(in.rest());

    // The C entry sees both strings up to their first NUL.
    const std::string cText(text.c_str());
    const std::string cDelimiters(delimiters.c_str());
    const std::string before = cText;
    char **tokens = nullptr;
    const int n = split(&tokens, cText.c_str(), cDelimiters.c_str());
    VFUZZ_CHECK(tokens != nullptr);
    VFUZZ_CHECK(cText == before);
    const auto expected = model(cText, cDelimiters);
    VFUZZ_CHECK(n == static_cast<int>(expected.size()));
    for (int i = 0; i < n; ++i) {
        VFUZZ_CHECK(tokens[i] != nullptr);
        VFUZZ_CHECK(expected[static_cast<std::size_t>(i)] == tokens[i]);
        std::free(tokens[i]);
    }
    std::free(tokens);

    // The internal splitter takes every byte, NUL included, as an ordinary one.
    const auto fields = varnolith::split_fields(text, delimiters);
    const auto all = model(text, delimiters);
    VFUZZ_CHECK(fields.size() == all.size());
    const char *last = text.data();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        VFUZZ_CHECK(fields[i] == all[i]);
        // Views into the text, in order and without overlap.
        VFUZZ_CHECK(fields[i].data() >= last && fields[i].data() + fields[i].size() <= text.data() + text.size());
        last = fields[i].data() + fields[i].size();
    }
    return 0;
}

}  // namespace fuzz_split

VFUZZ_ENTRY(fuzz_split)
