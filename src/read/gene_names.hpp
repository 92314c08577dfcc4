// What a gene name may hold. The graph file separates the two names of an
// edge by a space and its lines by a line break, so a name must hold neither
// nor any other ASCII white space, and must not be empty; a NUL would end
// the name early wherever it is handed on as C text. Other characters,
// a non-breaking space or any UTF-8 text among them, are the user's to choose.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnolith {

bool holds_white_space(std::string_view name);

// The first name that the graph file cannot hold, and how many there are.
struct NameProblem {
    std::size_t index = 0;  // of the first
    std::size_t count = 0;
};
std::optional<NameProblem> unusable_names(std::span<const std::string> names);

}  // namespace varnolith
