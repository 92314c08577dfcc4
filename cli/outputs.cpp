#include "outputs.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>

#include "output/atomic_file.hpp"

namespace varnolith::cli {

std::string why_not_writable(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
        return ::access(path.c_str(), W_OK) == 0 ? std::string() : std::strerror(errno);
    }
    if (errno != ENOENT) return std::strerror(errno);
    // A new file: its folder must exist and take new entries.
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (::stat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? std::string() : std::strerror(errno);
}

std::string make_parent_folders(const std::string &path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return ec ? ec.message() : std::string();
}

bool same_file(const std::string &a, const std::string &b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

std::string write_stream(std::FILE *stream, const std::string &text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0 ||
        std::ferror(stream))
        return errno != 0 ? std::strerror(errno) : "the write failed";
    return {};
}

std::string write_file(const std::string &path, const std::string &text) {
    return write_file_atomically(path, text);
}

namespace {

// Ends the process as the signal would have, once no temporary file of an
// output is left: the core's list of them is made for a handler to read.
void remove_temporary_files_and_end(int signal) {
    remove_temporary_files();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void remove_temporary_files_on_signals() {
    struct sigaction action {};
    action.sa_handler = remove_temporary_files_and_end;
    sigemptyset(&action.sa_mask);
    for (const int s : kEndingSignals) sigaddset(&action.sa_mask, s);
    for (const int s : kEndingSignals) {
        struct sigaction before {};
        // A signal ignored by whoever started the tool (nohup, a shell's
        // background job) stays ignored.
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) ::sigaction(s, &action, nullptr);
    }
}

namespace {

constexpr double kGraphLinesWarned = 1e7;
// Beside the two names: three separators and a weight of up to 12 characters
// ("%g" of a distance, often shorter).
constexpr double kGraphLineBytes = 12.0;

}  // namespace

std::string graph_size_warning(const std::vector<std::string> &geneNames, int k) {
    const double genes = static_cast<double>(geneNames.size());
    const double lines = genes * (static_cast<double>(k) + 1.0);
    if (lines <= kGraphLinesWarned) return {};
    double nameBytes = 0;
    for (const auto &n : geneNames) nameBytes += static_cast<double>(n.size());
    const double bytes = lines * (2.0 * nameBytes / genes + kGraphLineBytes);
    char text[240];
    std::snprintf(text, sizeof text,
                  "Warning: with -k %d the graph of %zu genes may reach %.0f million lines (about %.1f GB) when most "
                  "genes are selected; a smaller -k keeps it smaller.",
                  k, geneNames.size(), lines / 1e6, bytes / 1e9);
    return text;
}

std::string name_lines(std::span<const int> rows, const std::vector<std::string> &names) {
    std::string s;
    for (const int r : rows) {
        s += names[static_cast<std::size_t>(r)];
        s += '\n';
    }
    return s;
}

}  // namespace varnolith::cli
