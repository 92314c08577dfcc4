#include "gzip_data.hpp"

#include <zlib.h>

#include <algorithm>

namespace varnolith::cli {

bool looks_gzipped(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

namespace {

// The size of the data of the last member, modulo 2^32, from the gzip trailer:
// a first guess at the room needed, so that the output is seldom grown.
std::size_t size_hint(std::string_view compressed) {
    if (compressed.size() < 18) return 1 << 16;
    const auto *t = reinterpret_cast<const unsigned char *>(compressed.data() + compressed.size() - 4);
    const std::size_t isize = t[0] | t[1] << 8 | t[2] << 16 | static_cast<std::size_t>(t[3]) << 24;
    return std::max<std::size_t>(isize + 1, 1 << 16);
}

}  // namespace

bool gunzip(std::string_view compressed, std::string &out, std::string *why) {
    out.clear();
    z_stream z{};
    // 16 + MAX_WBITS: expect the gzip wrapper, not raw zlib data.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        if (why) *why = "zlib could not start";
        return false;
    }
    // Inflated straight into the result, which grows only when the guess was short.
    out.resize(size_hint(compressed));
    std::size_t written = 0, consumed = 0;
    int status = Z_OK;
    constexpr std::size_t kMostPerCall = std::size_t{1} << 30;  // zlib counts in 32 bits
    for (;;) {
        if (written == out.size()) out.resize(out.size() * 2);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data() + consumed));
        z.avail_in = static_cast<uInt>(std::min(compressed.size() - consumed, kMostPerCall));
        z.next_out = reinterpret_cast<Bytef *>(out.data() + written);
        z.avail_out = static_cast<uInt>(std::min(out.size() - written, kMostPerCall));
        const uInt inBefore = z.avail_in, outBefore = z.avail_out;
        status = inflate(&z, Z_NO_FLUSH);
        consumed += inBefore - z.avail_in;
        written += outBefore - z.avail_out;
        if (status == Z_STREAM_END) {
            // Concatenated members, as `cat a.gz b.gz` makes them.
            if (consumed == compressed.size()) break;
            if (inflateReset(&z) != Z_OK) break;
            continue;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) break;
        if (consumed == compressed.size() && z.avail_out != 0) {
            status = Z_BUF_ERROR;  // input over before the stream ended
            break;
        }
    }
    const std::string reason = z.msg ? z.msg : "unexpected end of data";
    inflateEnd(&z);
    out.resize(written);
    if (status != Z_STREAM_END) {
        out.clear();
        if (why) *why = "the compressed data are damaged or cut short (" + reason + ")";
        return false;
    }
    return true;
}

}  // namespace varnolith::cli
