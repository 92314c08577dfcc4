// The bytes of a table made into the text the table reader takes: UTF-8 (or
// ASCII) with lines ending in LF or CR LF. Spreadsheets also write UTF-16
// ("Unicode text", with its byte order mark) and, on old Macs, lines ending
// in a lone CR; both are converted here, once, before the reader's passes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnolith {

struct DecodedText {
    std::string converted;          // the text, when the input needed converting
    bool isConverted = false;       // else the input is the text as it is
    const char *utf16 = nullptr;    // "little-endian" or "big-endian" when it was UTF-16
    bool carriageReturns = false;   // lone CR line ends were read as line ends
    std::string problem;            // not empty: damaged UTF-16; what and where

    std::string_view text(std::string_view input) const { return isConverted ? std::string_view(converted) : input; }
};

DecodedText decode_text(std::string_view bytes);

}  // namespace varnolith
