// The processes that share one run, such as the ranks of an MPI job. The
// core speaks to them through this interface alone, so that the library and
// every front end but the MPI program build without MPI; one process alone
// is the group of one that a null pointer stands for.
//
// Every collective call must be made by every rank, in the same order, from
// the thread that runs the run (the workers never call one). A call's `what`
// names it in the counters of the bytes it moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace varnolith {

// What a collective brought to this rank: every rank's part, in rank order,
// side by side in one buffer.
struct RankParts {
    std::vector<std::byte> bytes;
    std::vector<std::size_t> offsets;  // one per rank, and the end
    std::span<const std::byte> of(int q) const {
        const auto i = static_cast<std::size_t>(q);
        return std::span<const std::byte>(bytes).subspan(offsets[i], offsets[i + 1] - offsets[i]);
    }
};

class RankGroup {
public:
    virtual ~RankGroup() = default;
    virtual int rank() const = 0;
    virtual int size() const = 0;

    // Every rank's bytes on every rank.
    virtual RankParts all_gather(std::span<const std::byte> mine, const char *what) = 0;
    // The bytes of `send` in turn to each rank, counts[q] of them to rank q;
    // returns what every rank sent this one.
    virtual RankParts all_to_all(std::span<const std::byte> send, std::span<const std::size_t> counts,
                                 const char *what) = 0;
    // Rank `root`'s bytes on every rank, in place: every rank passes as many.
    virtual void broadcast(std::span<std::byte> bytes, int root, const char *what) = 0;

    // The bytes each kind of collective sent from this rank, and the
    // seconds this rank spent in them (waiting for the others included),
    // for -vv.
    const std::map<std::string, std::uint64_t> &sent() const { return sent_; }
    const std::map<std::string, double> &seconds() const { return seconds_; }

protected:
    void count(const char *what, std::uint64_t bytes) { sent_[what] += bytes; }
    void spent(const char *what, double seconds) { seconds_[what] += seconds; }

private:
    std::map<std::string, std::uint64_t> sent_;
    std::map<std::string, double> seconds_;
};

// The same calls on plain values; the group may be null (one process).
namespace ranks {

inline int rank(const RankGroup *g) { return g ? g->rank() : 0; }
inline int size(const RankGroup *g) { return g ? g->size() : 1; }
inline bool spread(const RankGroup *g) { return g && g->size() > 1; }

template <class T>
std::span<const std::byte> bytes_of(std::span<const T> values) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::as_bytes(values);
}

template <class T>
std::vector<T> values_of(std::span<const std::byte> bytes) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<T> out(bytes.size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Every rank's values, in rank order: parts[q] is rank q's.
template <class T>
class Gathered {
public:
    Gathered(std::vector<T> values, const std::vector<std::size_t> &byteOffsets) : values_(std::move(values)) {
        for (std::size_t q = 0; q + 1 < byteOffsets.size(); ++q)
            parts_.emplace_back(values_.data() + byteOffsets[q] / sizeof(T),
                                (byteOffsets[q + 1] - byteOffsets[q]) / sizeof(T));
    }
    std::span<const T> operator[](std::size_t q) const { return parts_[q]; }
    std::size_t size() const { return parts_.size(); }
    auto begin() const { return parts_.begin(); }
    auto end() const { return parts_.end(); }

private:
    std::vector<T> values_;
    std::vector<std::span<const T>> parts_;
};

template <class T>
Gathered<T> all_gather(RankGroup *g, std::span<const T> mine, const char *what) {
    if (!spread(g)) return Gathered<T>(std::vector<T>(mine.begin(), mine.end()), {0, mine.size() * sizeof(T)});
    const RankParts parts = g->all_gather(bytes_of(mine), what);
    return Gathered<T>(values_of<T>(parts.bytes), parts.offsets);
}

// The deal of `count` items that every phase shared out by item uses (the
// classic simulations, the halves, the genes of the single-sample support):
// item i is rank i mod R's. The items of rank q of R, ascending.
inline std::vector<std::size_t> dealt(std::size_t count, int q, int R) {
    std::vector<std::size_t> items;
    for (std::size_t i = static_cast<std::size_t>(q); i < count; i += static_cast<std::size_t>(R)) items.push_back(i);
    return items;
}
inline std::vector<std::size_t> dealt(std::size_t count, const RankGroup *g) { return dealt(count, rank(g), size(g)); }

// Whether any rank says yes; every rank gets the same answer.
inline bool any(RankGroup *g, bool mine, const char *what) {
    if (!spread(g)) return mine;
    const unsigned char flag = mine;
    for (const auto &v : all_gather(g, std::span<const unsigned char>(&flag, 1), what))
        if (v[0]) return true;
    return false;
}

// Rank root's values on every rank, received in place.
template <class T>
void broadcast(RankGroup *g, std::vector<T> &values, int root, const char *what) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!spread(g)) return;
    std::uint64_t count = values.size();
    g->broadcast(std::as_writable_bytes(std::span<std::uint64_t>(&count, 1)), root, what);
    if (g->rank() != root) values.resize(count);
    g->broadcast(std::as_writable_bytes(std::span<T>(values)), root, what);
}

}  // namespace ranks

}  // namespace varnolith
