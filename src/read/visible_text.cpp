#include "read/visible_text.hpp"

#include <cstdint>
#include <cstdio>

namespace varnolith::messages {

namespace {

// Characters a terminal shows as nothing or as a plain space, which no user
// could tell from the message: control bytes, bytes that are no UTF-8, and
// the invisible or space-like code points (no-break and other fixed-width
// spaces, zero-width characters, direction marks, the byte order mark).
bool invisible_code_point(std::uint32_t c) {
    return c == 0xA0 || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
           c == 0x17B5 || c == 0x180E || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
           (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0x3164 || c == 0xFEFF || c == 0xFFA0;
}

}  // namespace

// `s` with what cannot be seen written out: \t, \xNN, <U+00A0>.
std::string visible(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    char buffer[16];
    for (std::size_t i = 0; i < s.size();) {
        const auto u = static_cast<unsigned char>(s[i]);
        if (u == '\t') {
            out += "\\t";
            ++i;
            continue;
        }
        if (u < 0x20 || u == 0x7F) {
            std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
            out += buffer;
            ++i;
            continue;
        }
        if (u < 0x80) {
            out += s[i++];
            continue;
        }
        const int length = u >= 0xF0 && u < 0xF5 ? 4 : u >= 0xE0 ? 3 : u >= 0xC2 && u < 0xE0 ? 2 : 0;
        std::uint32_t c = length == 4 ? u & 0x07u : length == 3 ? u & 0x0Fu : u & 0x1Fu;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= s.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            valid = (b & 0xC0) == 0x80;
            c = c << 6 | (b & 0x3Fu);
        }
        if (!valid) {
            std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
            out += buffer;
            ++i;
        } else if (invisible_code_point(c)) {
            std::snprintf(buffer, sizeof buffer, "<U+%04X>", static_cast<unsigned>(c));
            out += buffer;
            i += static_cast<std::size_t>(length);
        } else {
            out.append(s.substr(i, static_cast<std::size_t>(length)));
            i += static_cast<std::size_t>(length);
        }
    }
    return out;
}

// Built by appending: GCC 12 warns wrongly (-Wrestrict) on "'" + s + "'" at -O3.
std::string quoted(std::string_view s) {
    const std::string v = visible(s);
    std::string q;
    q.reserve(v.size() + 2);
    q += '\'';
    q += v;
    q += '\'';
    return q;
}

std::string plural(long long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string listed(const std::vector<std::string> &names) {
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) s += (i == 0 ? "" : ", ") + quoted(names[i]);
    return s;
}

}  // namespace varnolith::messages
