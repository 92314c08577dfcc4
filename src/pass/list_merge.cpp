#include "pass/list_merge.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "heaps/bounded_heap.hpp"

namespace varnolith {

namespace {

// This rank's logs for every rank, one after another: for rank q's genes,
// the count of each gene's records, then the records, partners ascending.
// The logs are emptied.
std::vector<std::byte> pack(ListLogs &logs, int ranks, std::vector<std::size_t> &counts) {
    const int n = logs.genes();
    std::vector<std::size_t> start(static_cast<std::size_t>(n) + 1, 0);
    for (const auto &buffer : logs.buffers())
        for (const LoggedOffer &o : buffer) ++start[static_cast<std::size_t>(o.gene) + 1];
    for (std::size_t g = 0; g < static_cast<std::size_t>(n); ++g) start[g + 1] += start[g];
    std::vector<NeighbourRecord> records(start.back());
    {
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (auto &buffer : logs.buffers()) {
            for (const LoggedOffer &o : buffer) records[next[static_cast<std::size_t>(o.gene)]++] = NeighbourRecord{o.distance, o.partner};
            buffer = {};
        }
    }
    for (std::size_t g = 0; g < static_cast<std::size_t>(n); ++g)
        std::sort(records.begin() + static_cast<std::ptrdiff_t>(start[g]), records.begin() + static_cast<std::ptrdiff_t>(start[g + 1]),
                  [](const NeighbourRecord &a, const NeighbourRecord &b) { return a.index < b.index; });
    std::vector<std::byte> out(static_cast<std::size_t>(n) * sizeof(std::uint32_t) + records.size() * sizeof(NeighbourRecord));
    counts.assign(static_cast<std::size_t>(ranks), 0);
    std::byte *at = out.data();
    for (int q = 0; q < ranks; ++q) {
        const std::byte *first = at;
        const auto g0 = static_cast<std::size_t>(rank_block_start(n, ranks, q)), g1 = static_cast<std::size_t>(rank_block_start(n, ranks, q + 1));
        for (std::size_t g = g0; g < g1; ++g) {
            const auto size = static_cast<std::uint32_t>(start[g + 1] - start[g]);
            std::memcpy(at, &size, sizeof size);
            at += sizeof size;
        }
        const std::size_t bytes = (start[g1] - start[g0]) * sizeof(NeighbourRecord);
        if (bytes > 0) std::memcpy(at, records.data() + start[g0], bytes);
        at += bytes;
        counts[static_cast<std::size_t>(q)] = static_cast<std::size_t>(at - first);
    }
    return out;
}

// One sender's records of the receiver's genes, read in place.
struct Received {
    std::vector<std::size_t> start;  // per gene of the block, and one past the last
    const std::byte *records = nullptr;

    Received(std::span<const std::byte> bytes, int genes) : start(static_cast<std::size_t>(genes) + 1, 0) {
        for (int g = 0; g < genes; ++g) {
            std::uint32_t count = 0;
            std::memcpy(&count, bytes.data() + static_cast<std::size_t>(g) * sizeof count, sizeof count);
            start[static_cast<std::size_t>(g) + 1] = start[static_cast<std::size_t>(g)] + count;
        }
        records = bytes.data() + static_cast<std::size_t>(genes) * sizeof(std::uint32_t);
    }
    NeighbourRecord at(std::size_t i) const {
        NeighbourRecord r;
        std::memcpy(&r, records + i * sizeof(NeighbourRecord), sizeof r);
        return r;
    }
};

}  // namespace

CacheAlignedVector<NeighbourRecord> merge_lists(RankGroup &group, ListLogs &logs, int k, WorkerPool &workers) {
    const int n = logs.genes(), R = group.size(), me = group.rank();
    std::vector<std::size_t> counts;
    RankParts got;
    {
        const std::vector<std::byte> packed = pack(logs, R, counts);
        got = group.all_to_all(packed, counts, "neighbour logs");
    }
    const int first = rank_block_start(n, R, me), genes = rank_block_start(n, R, me + 1) - first;
    std::vector<Received> from;
    for (int q = 0; q < R; ++q) from.emplace_back(got.of(q), genes);
    std::vector<NeighbourRecord> mine(static_cast<std::size_t>(genes) * static_cast<std::size_t>(k));
    constexpr int kGenesPerTask = 256;
    workers.run(static_cast<std::size_t>((genes + kGenesPerTask - 1) / kGenesPerTask), [&](std::size_t t) {
        std::vector<std::size_t> next(from.size());
        for (int g = static_cast<int>(t) * kGenesPerTask; g < std::min(genes, (static_cast<int>(t) + 1) * kGenesPerTask); ++g) {
            NeighbourRecord *list = mine.data() + static_cast<std::size_t>(g) * static_cast<std::size_t>(k);
            for (std::size_t s = 0; s < from.size(); ++s) next[s] = from[s].start[static_cast<std::size_t>(g)];
            // The senders' records merged by partner: each pair was computed
            // by one rank, so no partner comes twice.
            for (int offered = 0;; ++offered) {
                std::size_t best = from.size();
                NeighbourRecord r{};
                for (std::size_t s = 0; s < from.size(); ++s) {
                    if (next[s] == from[s].start[static_cast<std::size_t>(g) + 1]) continue;
                    const NeighbourRecord c = from[s].at(next[s]);
                    if (best == from.size() || c.index < r.index) {
                        best = s;
                        r = c;
                    }
                }
                if (best == from.size()) break;
                ++next[best];
                heaps::NeighbourHeap::offer(list, k, offered, r);
            }
            heaps::NeighbourHeap::sort(list, k);
        }
    });

    const RankParts all = group.all_gather(ranks::bytes_of(std::span<const NeighbourRecord>(mine)), "neighbour lists");
    CacheAlignedVector<NeighbourRecord> lists(static_cast<std::size_t>(n) * static_cast<std::size_t>(k));
    std::memcpy(lists.data(), all.bytes.data(), all.bytes.size());
    return lists;
}

}  // namespace varnolith
