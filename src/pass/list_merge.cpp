#include "pass/list_merge.hpp"

#include <algorithm>
#include <cmath>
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

// This rank's logs of the `wanted` genes for every rank, one after another:
// for rank q's genes, the count of each gene's records (none for a gene not
// wanted), then the records, partners ascending.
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

Packed pack(ListLogs &logs, const std::vector<unsigned char> &wanted, int ranks, std::vector<std::size_t> &counts,
            WorkerPool &workers) {
    constexpr std::size_t kParts = 8, kGenesPerTask = 4096;
    const auto n = static_cast<std::size_t>(logs.genes());
    auto &buffers = logs.buffers();
    const auto run_of = [&](std::size_t part) { return buffers.size() * part / kParts; };
    // Per run and gene, first its count of records, then where they go.
    std::vector<std::size_t> at(kParts * n, 0);
    workers.run(kParts, [&](std::size_t part) {
        std::size_t *count = at.data() + part * n;
        for (std::size_t b = run_of(part); b < run_of(part + 1); ++b)
            buffers[b].for_each([&](const LoggedOffer &o) {
                const auto g = static_cast<std::size_t>(o.gene);
                count[g] += wanted[g];
            });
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
                const auto g = static_cast<std::size_t>(o.gene);
                if (!wanted[g]) return;
                put_record(out + next[g], o.distance, o.partner);
                next[g] += kRecord;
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

// What every rank packed for this rank's block of `genes`, sent by one all
// to all and read in place, one Received a sender.
class FromRanks {
public:
    FromRanks(RankGroup &group, const Packed &packed, std::span<const std::size_t> counts, const char *what, int genes)
        : bytes_(group.all_to_all(packed.view(), counts, what)) {
        for (int q = 0; q < group.size(); ++q) senders_.emplace_back(bytes_.of(q), genes);
    }
    std::size_t size() const { return senders_.size(); }
    const Received &operator[](std::size_t s) const { return senders_[s]; }

private:
    RankParts bytes_;
    std::vector<Received> senders_;
};

// This rank's lists for every rank's block, one block after another: per
// gene the count of its records that count for the merge (counts_in_list),
// then each gene's counted records, ascending.
Packed pack_lists(std::span<const NeighbourRecord> lists, const StripShare &share, int n, int k,
                  std::vector<std::size_t> &counts, WorkerPool &workers) {
    constexpr int kGenesPerTask = 1024;
    const int R = share.ranks;
    const auto K = static_cast<std::size_t>(k);
    const auto tasks = static_cast<std::size_t>((n + kGenesPerTask - 1) / kGenesPerTask);
    const auto genes_of = [&](std::size_t t) {
        return std::pair{static_cast<int>(t) * kGenesPerTask, std::min(n, (static_cast<int>(t) + 1) * kGenesPerTask)};
    };
    std::vector<std::uint32_t> held(static_cast<std::size_t>(n));
    workers.run(tasks, [&](std::size_t t) {
        const auto [g0, g1] = genes_of(t);
        for (int g = g0; g < g1; ++g) {
            const NeighbourRecord *list = lists.data() + static_cast<std::size_t>(g) * K;
            std::uint32_t c = 0;
            for (std::size_t i = 0; i < K; ++i) c += counts_in_list(share, n, g, list[i].index);
            held[static_cast<std::size_t>(g)] = c;
        }
    });
    std::vector<std::size_t> headAt(static_cast<std::size_t>(n)), recordsAt(static_cast<std::size_t>(n));
    counts.assign(static_cast<std::size_t>(R), 0);
    std::size_t total = 0;
    for (int q = 0, g = 0; q < R; ++q) {
        const std::size_t start = total;
        const int g0 = g, g1 = rank_block_start(n, R, q + 1);
        for (int h = g0; h < g1; ++h)
            headAt[static_cast<std::size_t>(h)] = total + static_cast<std::size_t>(h - g0) * sizeof(std::uint32_t);
        total += static_cast<std::size_t>(g1 - g0) * sizeof(std::uint32_t);
        for (; g < g1; ++g) {
            recordsAt[static_cast<std::size_t>(g)] = total;
            total += held[static_cast<std::size_t>(g)] * kRecord;
        }
        counts[static_cast<std::size_t>(q)] = total - start;
    }
    Packed packed{std::make_unique_for_overwrite<std::byte[]>(total), total};
    std::byte *const out = packed.bytes.get();
    workers.run(tasks, [&](std::size_t t) {
        std::vector<NeighbourRecord> mine;
        const auto [g0, g1] = genes_of(t);
        for (int g = g0; g < g1; ++g) {
            const NeighbourRecord *list = lists.data() + static_cast<std::size_t>(g) * K;
            mine.clear();
            for (std::size_t i = 0; i < K; ++i)
                if (counts_in_list(share, n, g, list[i].index)) mine.push_back(list[i]);
            // NaN last, so that the order is a strict weak one.
            std::sort(mine.begin(), mine.end(), [](const NeighbourRecord &x, const NeighbourRecord &y) {
                return x.distance < y.distance || (!std::isnan(x.distance) && std::isnan(y.distance));
            });
            const auto c = static_cast<std::uint32_t>(mine.size());
            std::memcpy(out + headAt[static_cast<std::size_t>(g)], &c, sizeof c);
            for (std::size_t i = 0; i < mine.size(); ++i)
                put_record(out + recordsAt[static_cast<std::size_t>(g)] + i * kRecord, mine[i].distance, mine[i].index);
        }
    });
    return packed;
}

// Gene g's k nearest from the ranks' parts of its list, into `list`, when
// they are k distinct numbers and the next record is farther; returns the
// k-th distance, or NaN when the gene goes by its logs.
//
// Why that, and one more check, settle it. An offer that the whole pass's
// list kept to the end entered the list of the rank that computed it (a
// rank passes over an offer only when it is at least its list's root or
// the cap then in force, and neither is ever below the whole pass's root at
// that point). A rank can put such an offer out again only if it is its
// root and the whole pass's root is an equal distance that the whole pass
// puts out instead; such an offer is then the k-th distance v, and the
// equal one entered its own rank's list. And every offer below v is in the
// whole pass's list. So when exactly one record of all the ranks' logs (a
// record of every offer that entered a rank's list) is at v, the whole
// pass's list is in the ranks' lists, and when their k smallest records are
// distinct and the next is farther, those k are it, in this order.
double from_parts(const FromRanks &from, int g, int k, NeighbourRecord *list,
                  std::vector<std::size_t> &next) {
    const auto G = static_cast<std::size_t>(g);
    for (std::size_t s = 0; s < from.size(); ++s) next[s] = from[s].start[G];
    double last = -INFINITY;
    for (int taken = 0; taken <= k; ++taken) {
        std::size_t best = from.size();
        NeighbourRecord r{};
        for (std::size_t s = 0; s < from.size(); ++s) {
            if (next[s] == from[s].start[G + 1]) continue;
            const NeighbourRecord c = from[s].at(next[s]);
            if (best == from.size() || c.distance < r.distance || std::isnan(r.distance)) {
                best = s;
                r = c;
            }
        }
        if (best == from.size()) {
            if (taken < k) return NAN;  // fewer than k records
            break;                      // none after the k-th
        }
        if (taken == k) {
            if (!(r.distance > last)) return NAN;  // the next one ties the k-th
            break;
        }
        if (!(r.distance > last && r.distance < INFINITY)) return NAN;
        list[taken] = r;
        last = r.distance;
        ++next[best];
    }
    return last;
}

// Per gene of each rank's block, how many of this rank's logged records are
// at the gene's candidate k-th distance (2 standing for 2 or more), block
// after block.
std::vector<unsigned char> records_at(ListLogs &logs, std::span<const double> candidates, WorkerPool &workers) {
    constexpr std::size_t kParts = 8;
    const auto n = static_cast<std::size_t>(logs.genes());
    auto &buffers = logs.buffers();
    std::vector<unsigned char> at(kParts * n, 0);
    workers.run(kParts, [&](std::size_t part) {
        unsigned char *count = at.data() + part * n;
        for (std::size_t b = buffers.size() * part / kParts; b < buffers.size() * (part + 1) / kParts; ++b)
            buffers[b].for_each([&](const LoggedOffer &o) {
                const auto g = static_cast<std::size_t>(o.gene);
                if (o.distance == candidates[g] && count[g] < 2) ++count[g];
            });
    });
    std::vector<unsigned char> out(n, 0);
    for (std::size_t part = 0; part < kParts; ++part)
        for (std::size_t g = 0; g < n; ++g) out[g] = static_cast<unsigned char>(std::min(2, out[g] + at[part * n + g]));
    return out;
}

// Every rank's block of settled lists, on every rank.
CacheAlignedVector<NeighbourRecord> gather_lists(RankGroup &group, const std::vector<NeighbourRecord> &mine, int n,
                                                 int k) {
    const RankParts all = group.all_gather(ranks::bytes_of(std::span<const NeighbourRecord>(mine)), "neighbour lists");
    CacheAlignedVector<NeighbourRecord> merged(static_cast<std::size_t>(n) * static_cast<std::size_t>(k));
    std::memcpy(merged.data(), all.data.get(), all.size());
    return merged;
}

}  // namespace

CacheAlignedVector<NeighbourRecord> merge_lists(RankGroup &group, ListLogs &logs,
                                                std::span<const NeighbourRecord> lists, int k, WorkerPool &workers) {
    const int n = logs.genes(), R = group.size(), me = group.rank();
    const int first = rank_block_start(n, R, me), genes = rank_block_start(n, R, me + 1) - first;
    constexpr int kGenesPerTask = 256;
    const auto tasks = static_cast<std::size_t>((genes + kGenesPerTask - 1) / kGenesPerTask);
    const auto genes_of = [&](std::size_t t) {
        return std::pair{static_cast<int>(t) * kGenesPerTask, std::min(genes, (static_cast<int>(t) + 1) * kGenesPerTask)};
    };
    std::vector<NeighbourRecord> mine(static_cast<std::size_t>(genes) * static_cast<std::size_t>(k));
    // First from the lists alone: each rank sends its records of every gene
    // to the gene's block, which finds each gene's candidate k nearest.
    std::vector<double> candidate(static_cast<std::size_t>(genes));
    {
        std::vector<std::size_t> counts;
        const Packed packed = pack_lists(lists, logs.share(), n, k, counts, workers);
        const FromRanks from(group, packed, counts, "neighbour lists' parts", genes);
        workers.run(tasks, [&](std::size_t t) {
            std::vector<std::size_t> next(from.size());
            const auto [g0, g1] = genes_of(t);
            for (int g = g0; g < g1; ++g)
                candidate[static_cast<std::size_t>(g)] =
                    from_parts(from, g, k, mine.data() + static_cast<std::size_t>(g) * static_cast<std::size_t>(k), next);
        });
    }
    // Then the logs' records at each candidate, counted over the ranks.
    std::vector<unsigned char> byLogs(static_cast<std::size_t>(genes), 1);
    {
        std::vector<double> all(static_cast<std::size_t>(n));
        {
            const auto parts = ranks::all_gather(&group, std::span<const double>(candidate), "candidate k-th distances");
            for (int q = 0; q < R; ++q) {
                const std::span<const double> part = parts[static_cast<std::size_t>(q)];
                std::copy(part.begin(), part.end(), all.begin() + rank_block_start(n, R, q));
            }
        }
        const std::vector<unsigned char> at = records_at(logs, all, workers);
        std::vector<std::size_t> counts(static_cast<std::size_t>(R));
        for (int q = 0; q < R; ++q)
            counts[static_cast<std::size_t>(q)] =
                static_cast<std::size_t>(rank_block_start(n, R, q + 1) - rank_block_start(n, R, q));
        const RankParts got =
            group.all_to_all(std::as_bytes(std::span<const unsigned char>(at)), counts, "records at the k-th");
        for (int g = 0; g < genes; ++g) {
            int records = 0;
            for (int q = 0; q < R; ++q) records += static_cast<int>(got.of(q)[static_cast<std::size_t>(g)]);
            byLogs[static_cast<std::size_t>(g)] = records != 1;
        }
    }
    // The rest from their logs: every rank learns which genes they are.
    std::vector<std::uint32_t> unsettled;
    for (int g = 0; g < genes; ++g)
        if (byLogs[static_cast<std::size_t>(g)]) unsettled.push_back(static_cast<std::uint32_t>(first + g));
    std::vector<unsigned char> wanted(static_cast<std::size_t>(n), 0);
    bool anyWanted = false;
    for (const auto &part : ranks::all_gather(&group, std::span<const std::uint32_t>(unsettled), "genes settled by logs"))
        for (const std::uint32_t g : part) wanted[g] = anyWanted = true;
    if (!anyWanted) {
        for (OfferLog &b : logs.buffers()) b.clear();
        return gather_lists(group, mine, n, k);
    }
    std::vector<std::size_t> counts;
    const FromRanks from = [&] {
        const Packed packed = pack(logs, wanted, R, counts, workers);
        return FromRanks(group, packed, counts, "neighbour logs", genes);
    }();
    workers.run(tasks, [&](std::size_t t) {
        std::vector<std::size_t> next(from.size());
        const auto [g0, g1] = genes_of(t);
        for (int g = g0; g < g1; ++g) {
            if (!byLogs[static_cast<std::size_t>(g)]) continue;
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

    return gather_lists(group, mine, n, k);
}

}  // namespace varnolith
