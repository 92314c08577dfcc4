// Output files that appear whole or not at all. A file is written under a
// hidden temporary name in its target's folder and renamed over the target
// only once it is complete and closed without error, so a failed or
// interrupted write leaves no partial file and an earlier file of that name
// as it was.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace varnolith {

class AtomicFile {
public:
    AtomicFile() = default;
    // Removes the temporary file of a write that was not committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Creates the temporary file for `target`; "" or the system's reason.
    //
    // The file gets the permissions fopen(target, "w") gives: those of the
    // file it replaces, else 0666 less the umask. A target that is a
    // symbolic link has the file it points to replaced. A target that is no
    // regular file (a device such as /dev/null or a FIFO) is written in place,
    // as nothing can be renamed over it.
    std::string open(const std::string &target);

    // The stream to write to, once open() succeeded.
    std::FILE *stream() const { return file_; }

    // Flushes, checks and closes the stream, then renames the file over the
    // target; "" or the system's reason, in which case the temporary file is
    // removed and the target left as it was.
    std::string commit();

    // Drops the write: the temporary file is removed, the target untouched.
    void abandon();

    // The temporary file's name while one exists, else "".
    const std::string &temporary_path() const { return temporary_; }

private:
    std::string target_;     // the file replaced, links followed
    std::string temporary_;  // "" when written in place
    std::FILE *file_ = nullptr;
    int slot_ = -1;          // its entry in the list of pending files, or -1
};

// Writes `text` to `path` through an AtomicFile; "" or the system's reason.
std::string write_file_atomically(const std::string &path, std::string_view text);

// Removes every temporary file of this process that is not yet renamed or
// removed. Async-signal-safe: for a handler of a signal that ends the process.
void remove_temporary_files() noexcept;

}  // namespace varnolith
