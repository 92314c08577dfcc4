#include "output/atomic_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace varnolith {

namespace {

// ---- Temporary files a signal handler removes -------------------------------
// A fixed table of lock-free pointers, so that a handler can read it at any
// moment. A name is entered once its file exists and leaves before its file
// is renamed or removed; each stretch runs with the signals held (below), so a
// handler never sees a file that is not there yet or that is already renamed.

constexpr int kPendingSlots = 64;
static_assert(std::atomic<const char *>::is_always_lock_free);
constinit std::atomic<const char *> pending[kPendingSlots] = {};

// -1 when every slot is taken: the file is written all the same, only a
// signal may then leave it behind.
int enter_pending(const char *path) {
    for (int i = 0; i < kPendingSlots; ++i) {
        const char *expected = nullptr;
        if (pending[i].compare_exchange_strong(expected, path)) return i;
    }
    return -1;
}

// Only while the entry is still this file's: a handler may have emptied it,
// and another file taken it since.
void leave_pending(int &slot, const char *path) {
    if (slot >= 0) pending[slot].compare_exchange_strong(path, nullptr);
    slot = -1;
}

// Holds the signals that ask a process to stop in the calling thread for a
// scope of a few system calls: one that arrives meanwhile is handled right
// after, when the table is again true to the disk.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t before_;
};

std::string reason(int error) { return std::strerror(error); }

// `path` with its symbolic links followed, as fopen follows them; a link to
// a file not yet there gives that file's name.
bool follow_links(std::string &path, std::string &why) {
    namespace fs = std::filesystem;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::error_code ec;
        const fs::path link = fs::read_symlink(path, ec);
        if (ec) {
            why = ec.message();
            return false;
        }
        path = (link.is_absolute() ? link : fs::path(path).parent_path() / link).string();
    }
    why = reason(ELOOP);
    return false;
}

// Six letters or digits, different in every call of the process and, through
// the process id and the clock, from those of other processes; the exclusive
// open below is what makes a clash harmless.
std::string random_suffix() {
    static std::atomic<std::uint64_t> calls{0};
    std::uint64_t x = static_cast<std::uint64_t>(::getpid()) << 32 ^
                      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (calls.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ULL;
    // splitmix64's finaliser
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x ^= x >> 31;
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(6, ' ');
    for (char &c : s) {
        c = kLetters[x % 62];
        x /= 62;
    }
    return s;
}

// A hidden name in the target's folder, ".NAME.tmp-XXXXXX", cut to fit the
// 255 bytes a name may have: a rename never crosses file systems.
std::string temporary_name(const std::filesystem::path &target) {
    constexpr std::size_t kNameMax = 255;
    const std::string tail = ".tmp-" + random_suffix();
    std::string name = target.filename().string();
    if (name.size() > kNameMax - 1 - tail.size()) name.resize(kNameMax - 1 - tail.size());
    return (target.parent_path() / ("." + name + tail)).string();
}

}  // namespace

AtomicFile::~AtomicFile() { abandon(); }

std::string AtomicFile::open(const std::string &target) {
    abandon();
    target_ = target;
    if (std::string why; !follow_links(target_, why)) return why;

    struct stat old {};
    const bool replacing = ::stat(target_.c_str(), &old) == 0;
    // A device or FIFO cannot be replaced by renaming, and is no file to
    // keep: it is written in place, as before (a folder fails here too).
    if (replacing && !S_ISREG(old.st_mode)) {
        file_ = std::fopen(target_.c_str(), "w");
        return file_ ? std::string() : reason(errno);
    }
    // A rename would replace a file that fopen may not write.
    if (replacing && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return reason(errno);
    if (std::filesystem::path(target_).filename().empty()) return reason(EISDIR);

    // Created as fopen creates (0666, then the umask and any default ACL of
    // the folder apply) and exclusively, so that no other writer shares it.
    // mkstemp would give 0600, and the umask cannot be read without setting
    // it, which races with other threads that create files.
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string name = temporary_name(target_);
        const SignalsHeld held;
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return reason(errno);
        }
        temporary_ = std::move(name);
        slot_ = enter_pending(temporary_.c_str());
    }
    if (fd < 0) return reason(EEXIST);

    // A file replaced keeps its owner and permissions, as one written in
    // place does. Its group's rights are not handed to another group.
    if (replacing) {
        mode_t mode = old.st_mode & 07777;
        struct stat made {};
        if (::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
            ::fchown(fd, old.st_uid, old.st_gid) != 0 && made.st_gid != old.st_gid)
            mode &= ~static_cast<mode_t>(S_IRWXG);
        if (::fchmod(fd, mode) != 0) {
            const int error = errno;
            ::close(fd);
            abandon();
            return reason(error);
        }
    }
    file_ = ::fdopen(fd, "w");
    if (!file_) {
        const int error = errno;
        ::close(fd);
        abandon();
        return reason(error);
    }
    return {};
}

std::string AtomicFile::commit() {
    if (!file_) return reason(EBADF);
    errno = 0;
    bool failed = std::fflush(file_) != 0;
    int error = failed ? errno : 0;
    if (std::ferror(file_)) failed = true;
    errno = 0;
    if (std::fclose(file_) != 0) {
        failed = true;
        if (error == 0) error = errno;
    }
    file_ = nullptr;
    if (failed) {
        abandon();
        return error != 0 ? reason(error) : "the write failed";
    }
    if (temporary_.empty()) return {};  // written in place
    const SignalsHeld held;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = errno;
        abandon();
        return reason(error);
    }
    leave_pending(slot_, temporary_.c_str());
    temporary_.clear();
    return {};
}

void AtomicFile::abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (temporary_.empty()) return;
    const SignalsHeld held;
    ::unlink(temporary_.c_str());
    leave_pending(slot_, temporary_.c_str());
    temporary_.clear();
}

std::string write_file_atomically(const std::string &path, std::string_view text) {
    AtomicFile file;
    if (std::string why = file.open(path); !why.empty()) return why;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) {
        // The reason of the write itself; the flush in commit() may not repeat it.
        const int error = errno;
        file.abandon();
        return error != 0 ? reason(error) : "the write failed";
    }
    return file.commit();
}

void remove_temporary_files() noexcept {
    for (auto &slot : pending)
        if (const char *path = slot.exchange(nullptr)) ::unlink(path);
}

}  // namespace varnolith
