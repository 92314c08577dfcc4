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
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace varnolith {

// What a collective brought to this rank: every rank's part, in rank order,
// side by side in one buffer. The buffer is not zeroed when it is made
// (every byte of it is received): on large parts the first touch of fresh
// pages costs about a millisecond a megabyte, and zeroing them touched
// each page once more, on one thread.
struct RankParts {
    std::unique_ptr<std::byte[]> data;
    std::vector<std::size_t> offsets;  // one per rank, and the end

    // Room for parts of these sizes, in rank order.
    void make(std::span<const std::uint64_t> sizes) {
        offsets.assign(1, 0);
        for (const std::uint64_t s : sizes) offsets.push_back(offsets.back() + static_cast<std::size_t>(s));
        data = std::make_unique_for_overwrite<std::byte[]>(offsets.back());
    }
    std::size_t size() const { return offsets.empty() ? 0 : offsets.back(); }
    std::span<std::byte> all() { return {data.get(), size()}; }
    std::span<const std::byte> all() const { return {data.get(), size()}; }
    std::span<const std::byte> of(int q) const {
        const auto i = static_cast<std::size_t>(q);
        return all().subspan(offsets[i], offsets[i + 1] - offsets[i]);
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

// Every rank's values, in rank order: parts[q] is rank q's, read in place
// from what the collective received (each part a whole number of values,
// in storage aligned for any of them).
template <class T>
class Gathered {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    explicit Gathered(RankParts parts) : parts_(std::move(parts)) {
        for (std::size_t q = 0; q + 1 < parts_.offsets.size(); ++q)
            views_.emplace_back(reinterpret_cast<const T *>(parts_.data.get() + parts_.offsets[q]),
                                (parts_.offsets[q + 1] - parts_.offsets[q]) / sizeof(T));
    }
    std::span<const T> operator[](std::size_t q) const { return views_[q]; }
    std::size_t size() const { return views_.size(); }
    auto begin() const { return views_.begin(); }
    auto end() const { return views_.end(); }

private:
    RankParts parts_;
    std::vector<std::span<const T>> views_;
};

template <class T>
Gathered<T> all_gather(RankGroup *g, std::span<const T> mine, const char *what) {
    if (!spread(g)) {
        RankParts one;
        const std::uint64_t bytes = mine.size_bytes();
        one.make(std::span<const std::uint64_t>(&bytes, 1));
        if (bytes > 0) std::memcpy(one.data.get(), mine.data(), bytes);
        return Gathered<T>(std::move(one));
    }
    return Gathered<T>(g->all_gather(bytes_of(mine), what));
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
