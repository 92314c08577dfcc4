// Names and fields in messages, as a terminal shows them: what cannot be seen
// (tabs, control bytes, bytes that are no UTF-8, no-break and zero-width
// spaces) written out, so that the user can find it in the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnolith::messages {

// `s` with \t, \xNN and <U+00A0> for what cannot be seen.
std::string visible(std::string_view s);
// visible(s) in single quotes.
std::string quoted(std::string_view s);
// "1 gene", "2 genes".
std::string plural(long long n, const char *one, const char *many);
// 'a', 'b', 'c'
std::string listed(const std::vector<std::string> &names);

}  // namespace varnolith::messages
