#include "read/gzip_data.hpp"

#include <zlib.h>

#ifdef VARNOLITH_HAVE_LIBDEFLATE
#include <libdeflate.h>

#include <memory>
#endif

#include <algorithm>

namespace varnolith {

bool looks_gzipped(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

namespace {

// Deflate never packs more than 1032 bytes into one.
constexpr std::size_t kMostRatio = 1032;

// The size of the data of the last member, modulo 2^32, from the gzip trailer:
// a first guess at the room needed, so that the output is seldom grown. The
// trailer of damaged data can claim anything; a claim deflate cannot keep is
// not believed.
std::size_t size_hint(std::string_view compressed) {
    const std::size_t fallback = std::max<std::size_t>(4 * compressed.size(), 1 << 16);
    if (compressed.size() < 18) return fallback;
    const auto *t = reinterpret_cast<const unsigned char *>(compressed.data() + compressed.size() - 4);
    const std::size_t isize = t[0] | t[1] << 8 | t[2] << 16 | static_cast<std::size_t>(t[3]) << 24;
    if (isize > kMostRatio * compressed.size()) return fallback;
    return std::max<std::size_t>(isize + 1, 1 << 16);
}

#ifdef VARNOLITH_HAVE_LIBDEFLATE
// libdeflate inflates a whole member at once, two to three times as fast as
// zlib, but needs room for all of it: a member that does not fit is started
// again in twice the room.
bool gunzip_whole(std::string_view compressed, std::string &out, std::string *why) {
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!d) {
        *why = "libdeflate could not start";
        return false;
    }
    out.resize(size_hint(compressed));
    std::size_t consumed = 0, written = 0;
    while (consumed < compressed.size()) {
        std::size_t in = 0, made = 0;
        const libdeflate_result r =
            libdeflate_gzip_decompress_ex(d.get(), compressed.data() + consumed, compressed.size() - consumed,
                                          out.data() + written, out.size() - written, &in, &made);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE) {
            out.resize(out.size() * 2);
            continue;
        }
        if (r != LIBDEFLATE_SUCCESS) {
            out.clear();
            *why = "the compressed data are damaged or cut short";
            return false;
        }
        consumed += in;
        written += made;
        // Room for a next member of about the same ratio.
        if (consumed < compressed.size() && out.size() - written < 4 * (compressed.size() - consumed))
            out.resize(written + 4 * (compressed.size() - consumed) + (1 << 16));
    }
    out.resize(written);
    return true;
}
#endif

#ifndef VARNOLITH_HAVE_LIBDEFLATE
bool gunzip_zlib(std::string_view compressed, std::string &out, std::string *why) {
    z_stream z{};
    // 16 + MAX_WBITS: expect the gzip wrapper, not raw zlib data.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        *why = "zlib could not start";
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
        *why = "the compressed data are damaged or cut short (" + reason + ")";
        return false;
    }
    return true;
}
#endif

}  // namespace

bool gunzip(std::string_view compressed, std::string &out, std::string *why) {
    out.clear();
    std::string ignored;
#ifdef VARNOLITH_HAVE_LIBDEFLATE
    return gunzip_whole(compressed, out, why ? why : &ignored);
#else
    return gunzip_zlib(compressed, out, why ? why : &ignored);
#endif
}

}  // namespace varnolith
