// gzip-compressed tables, decompressed whole in memory.
#pragma once

#include <string>
#include <string_view>

namespace varnolith {

// True when `bytes` starts with the two bytes that open every gzip stream.
bool looks_gzipped(std::string_view bytes);

// Decompresses a whole gzip stream (several members one after the other are
// read as one). False and the reason in *why when the data are damaged.
bool gunzip(std::string_view compressed, std::string &out, std::string *why);

}  // namespace varnolith
