#include "pass/list_merge.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "heaps/bounded_heap.hpp"

namespace varnolith {

namespace {

// The first gene of rank q's block.
int block_start(int nGenes, int ranks, int q) {
    return static_cast<int>(static_cast<std::int64_t>(nGenes) * q / ranks);
}

// One rank's logs of the genes [first, end), as the receiver reads them: the
// count of each gene's records, then the records.
std::vector<std::byte> pack(std::vector<ListLog> &logs, int first, int end, const StripShare &share) {
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(end - first));
    std::size_t total = 0;
    const int sharedRows = share.shared_rows();
    for (int g = first; g < end; ++g) {
        ListLog &log = logs[static_cast<std::size_t>(g)];
        if (share.rank != 0)
            std::erase_if(log, [&](const NeighbourRecord &r) { return std::min(g, r.index) < sharedRows; });
        counts[static_cast<std::size_t>(g - first)] = static_cast<std::uint32_t>(log.size());
        total += log.size();
    }
    std::vector<std::byte> out(counts.size() * sizeof(std::uint32_t) + total * sizeof(NeighbourRecord));
    if (!counts.empty()) std::memcpy(out.data(), counts.data(), counts.size() * sizeof(std::uint32_t));
    std::byte *at = out.data() + counts.size() * sizeof(std::uint32_t);
    for (int g = first; g < end; ++g) {
        ListLog &log = logs[static_cast<std::size_t>(g)];
        if (!log.empty()) std::memcpy(at, log.data(), log.size() * sizeof(NeighbourRecord));
        at += log.size() * sizeof(NeighbourRecord);
        log = {};
    }
    return out;
}

// One sender's records of the receiver's genes, read in place.
struct Received {
    std::vector<std::size_t> start;  // per gene of the block, and one past the last
    const std::byte *records = nullptr;

    Received(const std::vector<std::byte> &bytes, int genes) : start(static_cast<std::size_t>(genes) + 1, 0) {
        std::vector<std::uint32_t> counts(static_cast<std::size_t>(genes));
        if (genes > 0) std::memcpy(counts.data(), bytes.data(), counts.size() * sizeof(std::uint32_t));
        for (int g = 0; g < genes; ++g) start[static_cast<std::size_t>(g) + 1] = start[static_cast<std::size_t>(g)] + counts[static_cast<std::size_t>(g)];
        records = bytes.data() + counts.size() * sizeof(std::uint32_t);
    }
    NeighbourRecord at(std::size_t i) const {
        NeighbourRecord r;
        std::memcpy(&r, records + i * sizeof(NeighbourRecord), sizeof r);
        return r;
    }
};

}  // namespace

CacheAlignedVector<NeighbourRecord> merge_lists(RankGroup &group, std::vector<ListLog> &logs, int k,
                                                const StripShare &share, WorkerPool &workers) {
    const int n = static_cast<int>(logs.size()), R = group.size(), me = group.rank();
    std::vector<std::vector<std::byte>> parts(static_cast<std::size_t>(R));
    for (int q = 0; q < R; ++q)
        parts[static_cast<std::size_t>(q)] = pack(logs, block_start(n, R, q), block_start(n, R, q + 1), share);
    const std::vector<std::vector<std::byte>> got = group.all_to_all(parts, "neighbour logs");
    parts = {};

    const int first = block_start(n, R, me), genes = block_start(n, R, me + 1) - first;
    std::vector<Received> from;
    for (const auto &bytes : got) from.emplace_back(bytes, genes);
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

    const std::vector<std::vector<NeighbourRecord>> all =
        ranks::all_gather(&group, std::span<const NeighbourRecord>(mine), "neighbour lists");
    CacheAlignedVector<NeighbourRecord> lists(static_cast<std::size_t>(n) * static_cast<std::size_t>(k));
    std::size_t at = 0;
    for (const auto &part : all) {
        std::copy(part.begin(), part.end(), lists.begin() + static_cast<std::ptrdiff_t>(at));
        at += part.size();
    }
    return lists;
}

}  // namespace varnolith
