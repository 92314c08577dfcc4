#include "pass/list_merge.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "heaps/bounded_heap.hpp"

namespace varnolith {

namespace {

// A record as sent: its distance and partner, 12 bytes with no padding.
constexpr std::size_t kRecord = sizeof(double) + sizeof(int);
void put_record(std::byte *at, double distance, int partner) {
    std::memcpy(at, &distance, sizeof distance);
    std::memcpy(at + sizeof distance, &partner, sizeof partner);
}
int partner_of(const std::byte *at) {
    int partner = 0;
    std::memcpy(&partner, at + sizeof(double), sizeof partner);
    return partner;
}
NeighbourRecord get_record(const std::byte *at) {
    NeighbourRecord r{};
    std::memcpy(&r.distance, at, sizeof r.distance);
    std::memcpy(&r.index, at + sizeof r.distance, sizeof r.index);
    return r;
}

// This rank's logs for every rank, one after another: for rank q's genes,
// the count of each gene's records, then the records, partners ascending.
// The logs are emptied. The buffers are read in kParts runs side by side,
// each run's records of a gene placed after the earlier runs' records of
// that gene, so that every gene's records keep the order of the buffers.
// The buffer is not zeroed first: every byte is written, on the workers,
// and a serial fill of it cost as much as the rest of the packing.
struct Packed {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size = 0;
    std::span<const std::byte> view() const { return {bytes.get(), size}; }
};

Packed pack(ListLogs &logs, int ranks, std::vector<std::size_t> &counts, WorkerPool &workers) {
    constexpr std::size_t kParts = 8, kGenesPerTask = 4096;
    const auto n = static_cast<std::size_t>(logs.genes());
    auto &buffers = logs.buffers();
    const auto run_of = [&](std::size_t part) { return buffers.size() * part / kParts; };
    // Per run and gene, first its count of records, then where they go.
    std::vector<std::size_t> at(kParts * n, 0);
    workers.run(kParts, [&](std::size_t part) {
        std::size_t *count = at.data() + part * n;
        for (std::size_t b = run_of(part); b < run_of(part + 1); ++b)
            buffers[b].for_each([&](const LoggedOffer &o) { ++count[static_cast<std::size_t>(o.gene)]; });
    });
    std::vector<std::size_t> held(n), first(n);
    std::vector<std::size_t> header(static_cast<std::size_t>(ranks));
    std::vector<int> blockStart(static_cast<std::size_t>(ranks) + 1);
    for (int q = 0; q <= ranks; ++q) blockStart[static_cast<std::size_t>(q)] = rank_block_start(static_cast<int>(n), ranks, q);
    counts.assign(static_cast<std::size_t>(ranks), 0);
    std::size_t total = 0;
    for (int q = 0; q < ranks; ++q) {
        const auto g0 = static_cast<std::size_t>(blockStart[static_cast<std::size_t>(q)]),
                   g1 = static_cast<std::size_t>(blockStart[static_cast<std::size_t>(q) + 1]);
        const std::size_t start = total;
        header[static_cast<std::size_t>(q)] = total;
        total += (g1 - g0) * sizeof(std::uint32_t);
        for (std::size_t g = g0; g < g1; ++g) {
            std::size_t records = 0;
            for (std::size_t part = 0; part < kParts; ++part) {
                const std::size_t c = at[part * n + g];
                at[part * n + g] = total + records * kRecord;
                records += c;
            }
            held[g] = records;
            first[g] = total;
            total += records * kRecord;
        }
        counts[static_cast<std::size_t>(q)] = total - start;
    }
    Packed packed{std::make_unique_for_overwrite<std::byte[]>(total), total};
    std::byte *const out = packed.bytes.get();
    workers.run(kParts, [&](std::size_t part) {
        std::size_t *next = at.data() + part * n;
        for (std::size_t b = run_of(part); b < run_of(part + 1); ++b) {
            buffers[b].for_each([&](const LoggedOffer &o) {
                put_record(out + next[static_cast<std::size_t>(o.gene)], o.distance, o.partner);
                next[static_cast<std::size_t>(o.gene)] += kRecord;
            });
            buffers[b].clear();
        }
    });
    // The counts, and each gene's records by partner. The pass logs a
    // list's offers in partner order, so they are already; the check keeps
    // the merge right should that order ever change.
    workers.run((n + kGenesPerTask - 1) / kGenesPerTask, [&](std::size_t t) {
        std::vector<NeighbourRecord> records;
        for (std::size_t g = t * kGenesPerTask; g < std::min(n, (t + 1) * kGenesPerTask); ++g) {
            const auto q = static_cast<std::size_t>(
                std::upper_bound(blockStart.begin(), blockStart.end(), static_cast<int>(g)) - blockStart.begin() - 1);
            const std::size_t inBlock = g - static_cast<std::size_t>(blockStart[q]);
            const auto count = static_cast<std::uint32_t>(held[g]);
            std::memcpy(out + header[q] + inBlock * sizeof count, &count, sizeof count);
            const std::byte *own = out + first[g];
            bool inOrder = true;
            for (std::size_t i = 1; i < held[g] && inOrder; ++i)
                inOrder = partner_of(own + (i - 1) * kRecord) <= partner_of(own + i * kRecord);
            if (inOrder) continue;
            records.resize(held[g]);
            for (std::size_t i = 0; i < held[g]; ++i) records[i] = get_record(own + i * kRecord);
            std::sort(records.begin(), records.end(),
                      [](const NeighbourRecord &a, const NeighbourRecord &b) { return a.index < b.index; });
            for (std::size_t i = 0; i < held[g]; ++i)
                put_record(out + first[g] + i * kRecord, records[i].distance, records[i].index);
        }
    });
    return packed;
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
        return get_record(records + i * kRecord);
    }
};

}  // namespace

CacheAlignedVector<NeighbourRecord> merge_lists(RankGroup &group, ListLogs &logs, int k, WorkerPool &workers) {
    const int n = logs.genes(), R = group.size(), me = group.rank();
    std::vector<std::size_t> counts;
    RankParts got;
    {
        const Packed packed = pack(logs, R, counts, workers);
        got = group.all_to_all(packed.view(), counts, "neighbour logs");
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
            // The senders' records merged by partner: each pair is logged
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
    std::memcpy(lists.data(), all.data.get(), all.size());
    return lists;
}

}  // namespace varnolith
