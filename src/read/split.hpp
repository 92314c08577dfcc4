// Cutting text into fields on a set of delimiter bytes.
#pragma once

#include <string_view>
#include <vector>

namespace varnolith {

// The maximal runs of bytes of `text` that are not in `delimiters`, in order;
// views into `text`.
std::vector<std::string_view> split_fields(std::string_view text, std::string_view delimiters);

}  // namespace varnolith
