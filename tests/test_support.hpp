// Helpers shared by the test programs: scratch folders, whole-file reads and
// capturing what a call writes to the standard error stream.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/console.hpp"
#include "kernels/dispatch.hpp"

namespace vt {

// Uniform values in [0, 1) from a 64-bit linear congruential state: the test
// tables' own fixed-seed source, independent of the run's generator.
class Uniform {
public:
    explicit Uniform(std::uint64_t state) : s_(state) {}
    double operator()() {
        s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s_ >> 11) / 9007199254740992.0;
    }

private:
    std::uint64_t s_;
};

// f(set) once for every instruction set this processor has, with every
// kernel family held to it; the dispatch's own choice comes back after.
template <class F>
void for_each_instruction_set(F &&f) {
    struct Restore {
        ~Restore() { varnolith::force_instruction_set(std::nullopt); }
    } restore;
    for (const varnolith::InstructionSet set : varnolith::kInstructionSets) {
        if (!varnolith::processor_has(set)) continue;
        varnolith::force_instruction_set(set);
        f(set);
    }
}

inline std::filesystem::path fresh_dir(const std::string &name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("varnolith-test-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string read_text(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Console text kept in memory, which no file-size limit reaches.
struct TextSink final : varnolith::ConsoleSink {
    std::string text;
    void write(std::string_view t) override { text += t; }
};

// Everything written to `stream` so far, read back from its start; the
// stream is closed.
inline std::string drain_and_close(std::FILE *stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) out.append(buffer, n);
    std::fclose(stream);
    return out;
}

// Runs f with file descriptor 2 sent to a temporary file, and returns what
// was written there.
template <class F>
std::string capture_stderr(F &&f) {
    std::fflush(stderr);
    std::FILE *tmp = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(tmp), 2);
    f();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fseek(tmp, 0, SEEK_END);
    const long n = std::ftell(tmp);
    std::rewind(tmp);
    std::string out(static_cast<std::size_t>(n), '\0');
    if (n > 0 && std::fread(out.data(), 1, out.size(), tmp) != out.size()) out.clear();
    std::fclose(tmp);
    return out;
}

inline void free_table(int nRows, int nCols, char **rowNames, char **header, double **values) {
    for (int i = 0; i < nRows; ++i) {
        std::free(rowNames[i]);
        std::free(values[i]);
    }
    for (int i = 0; i <= nCols; ++i) std::free(header[i]);
    std::free(rowNames);
    std::free(header);
    std::free(values);
}

// Rows are handed to the run, which releases them: only the rest is ours.
inline void free_names_and_header(int nRows, int nCols, char **rowNames, char **header,
                                  double **values) {
    for (int i = 0; i < nRows; ++i) std::free(rowNames[i]);
    for (int i = 0; i <= nCols; ++i) std::free(header[i]);
    std::free(rowNames);
    std::free(header);
    std::free(values);
}

}  // namespace vt
