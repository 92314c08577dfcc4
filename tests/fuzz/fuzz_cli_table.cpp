// The command-line tool's table loading on arbitrary files, plain and gzip:
// a compressed table reads exactly as the same table uncompressed, damaged
// compressed data end in an error and never in a crash.
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_support.hpp"
#include "gzip_line_source.hpp"
#include "input.hpp"

namespace fuzz_cli_table {

using varnolith::cli::LoadedTable;

// `plain` as one gzip member, or as two when `split` falls inside it.
std::string gzip(std::string_view plain, std::size_t split) {
    std::string out;
    const auto member = [&](std::string_view part) {
        z_stream z{};
        VFUZZ_CHECK(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(part.data()));
        z.avail_in = static_cast<uInt>(part.size());
        char chunk[4096];
        int status;
        do {
            z.next_out = reinterpret_cast<Bytef *>(chunk);
            z.avail_out = sizeof chunk;
            status = deflate(&z, Z_FINISH);
            out.append(chunk, sizeof chunk - z.avail_out);
        } while (status == Z_OK);
        VFUZZ_CHECK(status == Z_STREAM_END);
        deflateEnd(&z);
    };
    if (split > 0 && split < plain.size()) {
        member(plain.substr(0, split));
        member(plain.substr(split));
    } else {
        member(plain);
    }
    return out;
}

bool same(const LoadedTable &a, const LoadedTable &b) {
    if (a.errors != b.errors || a.notes != b.notes || a.warnings != b.warnings ||
        a.missingValues != b.missingValues)
        return false;
    return vfuzz::same_table(a.table, b.table);
}

void check_shape(const LoadedTable &l) {
    if (!l.errors.empty()) {
        VFUZZ_CHECK(l.table.nRows() == 0);
        for (const auto &e : l.errors) VFUZZ_CHECK(!e.empty());
        return;
    }
    const auto &t = l.table;
    VFUZZ_CHECK(t.nCols >= 1);
    VFUZZ_CHECK(t.header.size() == static_cast<std::size_t>(t.nCols) + 1);
    VFUZZ_CHECK(t.values.size() == static_cast<std::size_t>(t.nRows()) * static_cast<std::size_t>(t.nCols));
}

int one_input(const std::uint8_t *data, std::size_t size) {
    vfuzz::Bytes in{data, size};
    const std::uint8_t mode = in.take();
    const std::size_t split = in.take();
    const std::string payload(in.rest());
    const std::string path = vfuzz::scratch_path("table.tsv.gz");

    if (mode & 1) {
        // A table in gzip form: it must read exactly as the file uncompressed.
        VFUZZ_CHECK(vfuzz::write_file(path, gzip(payload, split)));
        const LoadedTable compressed = varnolith::cli::load_table(path);
        check_shape(compressed);
        VFUZZ_CHECK(vfuzz::write_file(path, payload));
        const LoadedTable plain = varnolith::cli::load_table(path);
        check_shape(plain);
        // A plain file that starts with the two gzip bytes is taken for gzip
        // data, as it should be.
        if (!varnolith::cli::looks_gzipped(payload)) VFUZZ_CHECK(same(compressed, plain));
    } else {
        // Arbitrary bytes, often damaged gzip data after the two magic bytes.
        std::string bytes = payload;
        if (mode & 2) bytes.insert(0, "\x1f\x8b");
        VFUZZ_CHECK(vfuzz::write_file(path, bytes));
        check_shape(varnolith::cli::load_table(path));
        std::string out, why;
        if (!varnolith::cli::gunzip(bytes, out, &why)) VFUZZ_CHECK(!why.empty());
    }
    return 0;
}

}  // namespace fuzz_cli_table

VFUZZ_ENTRY(fuzz_cli_table)
