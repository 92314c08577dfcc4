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
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace varnolith {

class RankGroup {
public:
    virtual ~RankGroup() = default;
    virtual int rank() const = 0;
    virtual int size() const = 0;

    // Every rank's bytes, in rank order, on every rank.
    virtual std::vector<std::vector<std::byte>> all_gather(std::span<const std::byte> mine, const char *what) = 0;
    // parts[q] goes to rank q; returns what every rank sent this one, in
    // rank order.
    virtual std::vector<std::vector<std::byte>> all_to_all(const std::vector<std::vector<std::byte>> &parts,
                                                           const char *what) = 0;
    // Rank `root`'s bytes on every rank.
    virtual void broadcast(std::vector<std::byte> &bytes, int root, const char *what) = 0;

    // The bytes each kind of collective sent from this rank, for -vv.
    const std::map<std::string, std::uint64_t> &sent() const { return sent_; }

protected:
    void count(const char *what, std::uint64_t bytes) { sent_[what] += bytes; }

private:
    std::map<std::string, std::uint64_t> sent_;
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
std::vector<T> values_of(const std::vector<std::byte> &bytes) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<T> out(bytes.size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Every rank's values, in rank order.
template <class T>
std::vector<std::vector<T>> all_gather(RankGroup *g, std::span<const T> mine, const char *what) {
    if (!spread(g)) return {std::vector<T>(mine.begin(), mine.end())};
    std::vector<std::vector<T>> out;
    for (const auto &b : g->all_gather(bytes_of(mine), what)) out.push_back(values_of<T>(b));
    return out;
}

// Whether any rank says yes; every rank gets the same answer.
inline bool any(RankGroup *g, bool mine, const char *what) {
    if (!spread(g)) return mine;
    const unsigned char flag = mine;
    for (const auto &v : all_gather(g, std::span<const unsigned char>(&flag, 1), what))
        if (v.at(0)) return true;
    return false;
}

// Rank root's values on every rank.
template <class T>
void broadcast(RankGroup *g, std::vector<T> &values, int root, const char *what) {
    if (!spread(g)) return;
    std::vector<std::byte> b;
    if (g->rank() == root) {
        const auto s = bytes_of(std::span<const T>(values));
        b.assign(s.begin(), s.end());
    }
    g->broadcast(b, root, what);
    values = values_of<T>(b);
}

}  // namespace ranks

}  // namespace varnolith
