/*
 * Copies text that need not be NUL-terminated into a malloc block that is.
 */
#include "capi/blocks.hpp"

#include <cstring>

namespace varnolith::capi {

char *new_string(std::string_view s) {
    char *out = new_block<char>(s.size() + 1);
    if (!s.empty()) std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return out;
}

}  // namespace varnolith::capi
