/*
 * Turns UTF-16 input into UTF-8 first, then looks for line ends in the result, so a UTF-16 text
 * with lone CRs goes through both steps. Input that needs neither step is not copied: converted
 * stays empty and text() hands back the caller's own bytes. Damaged UTF-16 ends the work early,
 * with problem set and isConverted still false.
 */
#include "read/text_encoding.hpp"

#include <algorithm>
#include <cstdint>

namespace varnolith {

namespace {

// The lead byte carries the top bits and each later byte six more: 0xE9 becomes C3 A9.
void append_utf8(std::string &out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 after its byte order mark into UTF-8; false and *problem on an odd
// byte count or a surrogate without its partner.
bool utf16_to_utf8(std::string_view bytes, bool little, std::string &out, std::string *problem) {
    if (bytes.size() % 2 != 0) {
        *problem = "it ends in half a character (an odd number of bytes)";
        return false;
    }
    // Reads two bytes at i, so i + 1 must exist; the even size checked above ensures it.
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<std::uint32_t>(little ? a | b << 8 : b | a << 8);
    };
    out.clear();
    out.reserve(bytes.size() / 2 + bytes.size() / 8);
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        std::uint32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            // Each half gives ten bits: D83D DE00 makes 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            // Steps over the second half, which would otherwise be refused as unpaired.
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            *problem = "a surrogate without its partner at byte " + std::to_string(i);
            return false;
        }
        append_utf8(out, c);
    }
    return true;
}

}  // namespace

DecodedText decode_text(std::string_view bytes) {
    DecodedText d;
    const bool le = bytes.starts_with("\xFF\xFE"), be = bytes.starts_with("\xFE\xFF");
    if (le || be) {
        d.utf16 = le ? "little-endian" : "big-endian";
        if (!utf16_to_utf8(bytes, le, d.converted, &d.problem)) {
            // Drops the characters converted before the damage.
            d.converted.clear();
            return d;
        }
        d.isConverted = true;
    }
    // Lone CRs as the only line ends (a text with any LF keeps its lines).
    const std::string_view text = d.text(bytes);
    if (text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos) {
        // After UTF-16, converted already holds the text and is changed in place.
        if (!d.isConverted) d.converted.assign(text);
        std::replace(d.converted.begin(), d.converted.end(), '\r', '\n');
        d.isConverted = true;
        d.carriageReturns = true;
    }
    return d;
}

}  // namespace varnolith
