// gzip-compressed tables, read through zlib.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "exchange/table_reader.hpp"

namespace varnolith::cli {

// Lines of a gzip file, decompressed as they are read; rewinding starts the
// decompression again. An uncompressed file reads as it is.
class GzipLineSource final : public LineSource {
public:
    ~GzipLineSource() override;
    GzipLineSource(const GzipLineSource &) = delete;
    GzipLineSource &operator=(const GzipLineSource &) = delete;

    // nullptr and the system's reason in *why when the path cannot be opened.
    static std::unique_ptr<GzipLineSource> open(const std::string &path, std::string *why);

    bool next(std::string &line) override;
    bool rewind() override;
    std::string error() const override { return error_; }

private:
    explicit GzipLineSource(void *file) : file_(file) {}
    void *file_;  // a gzFile; kept opaque so that users of this header need no zlib.h
    std::string error_;
    std::string pending_;    // decompressed bytes not yet handed out as lines
    std::size_t start_ = 0;  // first byte of pending_ still to hand out
    bool ended_ = false;     // the stream has given its last byte
};

// True when `bytes` starts with the two bytes that open every gzip stream.
bool looks_gzipped(std::string_view bytes);

// Decompresses a whole gzip stream (several members one after the other are
// read as one). False and the reason in *why when the data are damaged.
bool gunzip(std::string_view compressed, std::string &out, std::string *why);

}  // namespace varnolith::cli
