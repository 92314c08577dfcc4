/*
 * Brings an input into memory as one run of bytes that text() shows, wherever they come from.
 * read() maps a regular file when it can and otherwise reads the descriptor to its end; gzip data
 * are then unpacked into owned storage and the mapping is dropped. So the bytes are either in the
 * mapping or in the string, and the mapping, when there is one, decides what text() returns. The
 * object owns both, and views of its text must not outlive it.
 */
#include "read/input_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "read/gzip_data.hpp"

namespace varnolith {

namespace {

// Call it straight after the failing call, as a later one may change errno.
std::string system_reason() { return std::strerror(errno); }

// To its end, whatever the descriptor is: pipes give their bytes once.
bool read_all(int fd, std::string &out, std::string *why) {
    std::size_t have = 0;
    out.resize(1 << 20);
    for (;;) {
        // Doubling a full buffer also keeps the requested length above zero; a read of 0 bytes
        // returns 0 and would pass for the end.
        if (have == out.size()) out.resize(out.size() * 2);
        const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n > 0) {
            have += static_cast<std::size_t>(n);
        } else if (n == 0) {
            out.resize(have);
            return true;
        } else if (errno != EINTR) {
            *why = system_reason();
            out.clear();
            return false;
        }
    }
}

}  // namespace

InputBytes::~InputBytes() { release(); }

void InputBytes::release() {
    if (map_) ::munmap(map_, mapSize_);
    // Cleared so that a second release, such as the destructor's, does nothing.
    map_ = nullptr;
    mapSize_ = 0;
}

// The source gives up its mapping, or both destructors would unmap it.
InputBytes::InputBytes(InputBytes &&o) noexcept
    : map_(std::exchange(o.map_, nullptr)), mapSize_(std::exchange(o.mapSize_, 0)), owned_(std::move(o.owned_)),
      compressed_(o.compressed_), storedBytes_(o.storedBytes_) {}

InputBytes &InputBytes::operator=(InputBytes &&o) noexcept {
    if (this != &o) {
        release();
        map_ = std::exchange(o.map_, nullptr);
        mapSize_ = std::exchange(o.mapSize_, 0);
        owned_ = std::move(o.owned_);
        compressed_ = o.compressed_;
        storedBytes_ = o.storedBytes_;
    }
    return *this;
}

// Letting pages go interrupts every core the process runs on (the
// mappings' translations are flushed there), once per block of the reader:
// for a file below this size its pages cost less than that.
constexpr std::size_t kLetGoFrom = std::size_t{64} << 20;

void InputBytes::let_go(std::size_t begin, std::size_t end) const {
    if (!map_ || mapSize_ < kLetGoFrom) return;
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds inwards, since the bytes next to the range may still be needed: with pages of 4096,
    // bytes 5000 to 13000 give up only 8192 to 12288.
    const std::size_t first = (begin + page - 1) / page * page, last = std::min(end, mapSize_) / page * page;
    // A hint: a mapping that refuses it keeps its pages, nothing else.
    if (last > first) ::madvise(static_cast<char *>(map_) + first, last - first, MADV_DONTNEED);
}

std::string_view InputBytes::text() const {
    if (map_) return {static_cast<const char *>(map_), mapSize_};
    return owned_;
}

InputBytes InputBytes::read(const std::string &path, std::string *why) {
    InputBytes in;
    int fd = 0;
    if (path != "-") {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *why = system_reason();
            return in;
        }
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) *why = system_reason();
    if (ok && S_ISDIR(st.st_mode)) {
        *why = std::strerror(EISDIR);
        ok = false;
    }
    // An empty file cannot be mapped, and files such as those in /proc report size 0 yet have
    // content, so both are read instead.
    if (ok && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void *p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            in.map_ = p;
            in.mapSize_ = size;
        } else {
            ok = read_all(fd, in.owned_, why);
        }
    } else if (ok) {
        ok = read_all(fd, in.owned_, why);
    }
    // Descriptor 0 was not opened here and stays open. A mapping outlives its descriptor.
    if (fd != 0) ::close(fd);
    if (!ok) return InputBytes{};
    in.storedBytes_ = in.text().size();
    if (looks_gzipped(in.text())) {
        std::string plain;
        if (!gunzip(in.text(), plain, why)) return InputBytes{};
        // Only now, because gunzip reads from the mapping.
        in.release();
        in.owned_ = std::move(plain);
        in.compressed_ = true;
    }
    return in;
}

}  // namespace varnolith
