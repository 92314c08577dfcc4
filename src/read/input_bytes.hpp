// The bytes of the user's input, held in memory once: a regular file is
// mapped, anything else (standard input, a pipe, /dev/stdin, a process
// substitution) is read to its end, and gzip data are decompressed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnolith {

class InputBytes {
public:
    InputBytes() = default;
    ~InputBytes();
    InputBytes(InputBytes &&other) noexcept;
    InputBytes &operator=(InputBytes &&other) noexcept;
    InputBytes(const InputBytes &) = delete;
    InputBytes &operator=(const InputBytes &) = delete;

    // "-" is standard input. On failure, text() is empty and *why holds the
    // reason in a user's words (the system's reason, or damaged gzip data).
    static InputBytes read(const std::string &path, std::string *why);

    std::string_view text() const;
    bool compressed() const { return compressed_; }
    std::size_t storedBytes() const { return storedBytes_; }  // before decompression
    // Bytes [begin, end) of text() will not be needed for a while: a
    // mapping of 64 MiB or more lets its whole pages among them leave
    // memory (they come back from the file if read again); bytes held in
    // memory, and smaller mappings, stay.
    void let_go(std::size_t begin, std::size_t end) const;

private:
    void release();
    void *map_ = nullptr;  // a mapping of mapSize_ bytes, or none
    std::size_t mapSize_ = 0;
    std::string owned_;    // read or decompressed bytes, when there is no mapping
    bool compressed_ = false;
    std::size_t storedBytes_ = 0;
};

}  // namespace varnolith
