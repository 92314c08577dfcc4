// Shared by the fuzz targets: a check that fails loudly, a scratch file of the
// process's own, and a cursor over the fuzzer's bytes.
//
// The targets are also compiled into the ordinary test suite, which replays
// the inputs under tests/fuzz/regressions/ with any compiler; it defines
// VARNOLITH_FUZZ_REPLAY so that no libFuzzer entry point is made and a failed
// check throws instead of aborting.
#pragma once

#include <unistd.h>

#ifndef VARNOLITH_FUZZ_REPLAY
#include <sanitizer/common_interface_defs.h>
#endif

#include <cstddef>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "read/table_reader.hpp"

namespace vfuzz {

[[noreturn]] inline void fail(const char *what, const char *file, int line) {
#ifdef VARNOLITH_FUZZ_REPLAY
    throw std::runtime_error(std::string(file) + ":" + std::to_string(line) + ": " + what);
#else
    // The fuzzer may have closed the standard error stream; the sanitizers'
    // report channel stays open.
    const std::string message = std::string(file) + ":" + std::to_string(line) + ": check failed: " + what;
    __sanitizer_report_error_summary(message.c_str());
    std::abort();
#endif
}

#define VFUZZ_CHECK(cond) \
    ((cond) ? static_cast<void>(0) : ::vfuzz::fail(#cond, __FILE__, __LINE__))

// A folder of this process's own, made on first use and removed at exit, so
// that parallel fuzzing jobs never share a file.
inline const std::filesystem::path &scratch_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("varnolith-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch_dir(), ec);
        });
        return d;
    }();
    return dir;
}

inline std::string scratch_path(const char *name) { return (scratch_dir() / name).string(); }

inline bool write_file(const std::string &path, std::string_view bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Takes leading bytes off the input for the choices a target makes.
struct Bytes {
    const std::uint8_t *data;
    std::size_t size;
    std::uint8_t take() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    std::string_view take(std::size_t n) {
        if (n > size) n = size;
        std::string_view s(reinterpret_cast<const char *>(data), n);
        data += n;
        size -= n;
        return s;
    }
    std::string_view rest() { return take(size); }
};

// Two tables with the same header, names and values, bit for bit (NaN
// payloads and signed zeros included).
inline bool same_table(const varnolith::Table &s, const varnolith::Table &t) {
    if (s.header != t.header || s.rowNames != t.rowNames || s.nCols != t.nCols ||
        s.values.size() != t.values.size())
        return false;
    return s.values.empty() ||
           std::memcmp(s.values.data(), t.values.data(), s.values.size() * sizeof(double)) == 0;
}

}  // namespace vfuzz

#ifdef VARNOLITH_FUZZ_REPLAY
#define VFUZZ_ENTRY(ns) /* replayed by the test suite through ns::one_input */
#else
#define VFUZZ_ENTRY(ns)                                                          \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) { \
        return ns::one_input(data, size);                                        \
    }
#endif
