/*
 * Hands out the lines of a gzip file one by one, and decompresses a whole stream held in memory.
 * The line reader appends blocks from zlib to a buffer and cuts lines from it, moving a start
 * offset instead of erasing after each line. An end of data and a failure both make next() return
 * false, so a caller tells them apart by error(). The in-memory function is independent of that
 * state and drives inflate itself.
 */
#include "gzip_line_source.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace varnolith::cli {

namespace {

gzFile as_gz(void *p) { return static_cast<gzFile>(p); }

}  // namespace

GzipLineSource::~GzipLineSource() {
    if (file_) gzclose(as_gz(file_));
}

std::unique_ptr<GzipLineSource> GzipLineSource::open(const std::string &path, std::string *why) {
    // Cleared first, because zlib can fail without setting errno and an older value would then be
    // reported as the reason.
    errno = 0;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) {
        if (why) *why = errno != 0 ? std::strerror(errno) : "zlib cannot open it";
        return nullptr;
    }
    // zlib accepts a new buffer size only before the first read from the file.
    gzbuffer(f, 1 << 17);
    return std::unique_ptr<GzipLineSource>(new GzipLineSource(f));
}

// Read in blocks rather than with gzgets, which stops at a NUL byte and would
// join the rest of such a line to the next one.
bool GzipLineSource::next(std::string &line) {
    line.clear();
    for (;;) {
        const std::size_t end = pending_.find('\n', start_);
        if (end != std::string::npos) {
            // The newline stays on the line, so an empty line arrives as "\n" and differs from the
            // end of the data.
            line.assign(pending_, start_, end + 1 - start_);
            start_ = end + 1;
            return true;
        }
        if (ended_) break;
        // Only the unfinished line is kept before more is read, so the buffer holds about one
        // block plus the longest line.
        pending_.erase(0, start_);
        start_ = 0;
        char buffer[1 << 16];
        const int n = gzread(as_gz(file_), buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        ended_ = true;
        int code = Z_OK;
        const char *message = gzerror(as_gz(file_), &code);
        if (n < 0 || code != Z_OK) {
            // A stream cut short ends without error from gzread; gzerror still tells.
            error_ = std::string("the compressed data are damaged or cut short (") +
                     (code == Z_ERRNO ? std::strerror(errno) : message) + ")";
            // The unfinished last line is dropped with the error, so a cut value is not taken for
            // a whole one. With ended_ set, later calls return false too until rewind().
            pending_.clear();
            start_ = 0;
            return false;
        }
    }
    // The last line may lack a newline; it is handed out once, and the next call finds nothing
    // left and returns false.
    line.assign(pending_, start_, std::string::npos);
    pending_.clear();
    start_ = 0;
    return !line.empty();
}

bool GzipLineSource::rewind() {
    // The buffer, the offset and the end flag must all go back with the file position, or next()
    // would mix old bytes into the first line or stop at once.
    error_.clear();
    pending_.clear();
    start_ = 0;
    ended_ = false;
    return gzrewind(as_gz(file_)) == 0;
}

bool looks_gzipped(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

bool gunzip(std::string_view compressed, std::string &out, std::string *why) {
    out.clear();
    z_stream z{};
    // 16 + MAX_WBITS: expect the gzip wrapper, not raw zlib data.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        if (why) *why = "zlib could not start";
        return false;
    }
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    char chunk[1 << 16];
    int status = Z_OK;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
        if (status == Z_STREAM_END) {
            // Concatenated members, as `cat a.gz b.gz` makes them.
            if (z.avail_in == 0) break;
            if (inflateReset(&z) != Z_OK) break;
            continue;
        }
        if (status != Z_OK) break;
        // Room left in the chunk means inflate had no more to give from this input. A full chunk
        // may leave output waiting inside zlib, so then the loop goes round again even with no
        // input left.
        if (z.avail_in == 0 && z.avail_out != 0) {
            status = Z_BUF_ERROR;  // input over before the stream ended
            break;
        }
    }
    const std::string reason = z.msg ? z.msg : "unexpected end of data";
    inflateEnd(&z);
    if (status != Z_STREAM_END) {
        if (why) *why = "the compressed data are damaged or cut short (" + reason + ")";
        return false;
    }
    return true;
}

}  // namespace varnolith::cli
