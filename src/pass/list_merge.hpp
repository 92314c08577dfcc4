// The neighbour lists of a pass whose pairs the ranks of a run shared out.
//
// A gene's list is a bounded heap fed its offers in the order of its
// partners; which of equal distances it keeps, and the order it sorts them
// in, depend on every record that ever entered it. Each rank feeds its own
// lists only the offers of the pairs it computed, in the same order, so a
// rank's list is never nearer than the whole pass's at the same point: an
// offer that entered the whole pass's list entered the rank's too. Each rank
// therefore logs every offer that changed one of its lists; the logs of all
// ranks, merged by partner and fed to a fresh heap, change it exactly as the
// whole pass did, and the offers left out could not have changed it.
//
// Most genes need no replay: where the k nearest of the ranks' lists are k
// distinct distances, the next is farther, and only one logged record is at
// the k-th, those k are the whole pass's list (from_parts in list_merge.cpp
// says why). Only the other genes' logs are sent and replayed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "engine/cache_aligned.hpp"
#include "engine/rank_group.hpp"
#include "engine/worker_pool.hpp"
#include "pass/strip_share.hpp"
#include "varnolith.h"

namespace varnolith {

// One offer that changed a list on this rank.
struct LoggedOffer {
    int gene;
    int partner;
    double distance;
};

// The offers that changed this rank's lists, in buffers that the pass's tasks
// append to, each buffer by one task at a time; in any order, since a gene's
// offers are replayed by partner. A pair of the shared strips is logged
// only by the rank that settles its gene (counts_in_list).
// One buffer's offers, in the order logged, in chunks that double from 64
// offers to 4096: a growing vector would copy what it holds at every
// doubling, in the pass's inner loop, and touch twice the memory; a buffer
// with few offers keeps a small chunk.
class OfferLog {
public:
    void push_back(const LoggedOffer &o) {
        if (chunks_.empty() || used_ == size_of(chunks_.size() - 1)) {
            chunks_.push_back(std::make_unique_for_overwrite<LoggedOffer[]>(size_of(chunks_.size())));
            used_ = 0;
        }
        chunks_.back()[used_++] = o;
    }
    template <class F>
    void for_each(F &&f) const {
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            const std::size_t end = c + 1 == chunks_.size() ? used_ : size_of(c);
            for (std::size_t i = 0; i < end; ++i) f(chunks_[c][i]);
        }
    }
    void clear() {
        chunks_.clear();
        used_ = 0;
    }

private:
    static std::size_t size_of(std::size_t chunk) { return std::size_t{64} << std::min<std::size_t>(chunk, 6); }
    std::vector<std::unique_ptr<LoggedOffer[]>> chunks_;
    std::size_t used_ = 0;  // of the last chunk
};

class ListLogs {
public:
    ListLogs(int nGenes, int buffers, const StripShare &share)
        : genes_(nGenes), share_(share), buffers_(static_cast<std::size_t>(buffers)) {}
    void log(int buffer, int gene, double distance, int partner) {
        if (counts_in_list(share_, genes_, gene, partner))
            buffers_[static_cast<std::size_t>(buffer)].push_back(LoggedOffer{gene, partner, distance});
    }
    int genes() const { return genes_; }
    const StripShare &share() const { return share_; }
    std::vector<OfferLog> &buffers() { return buffers_; }

private:
    int genes_;
    StripShare share_;
    std::vector<OfferLog> buffers_;
};

// Every gene's sorted list of k records, the same on every rank, from this
// rank's `lists` (k records a gene) and logs. Each rank settles the genes of
// one block: from the ranks' lists where they leave no doubt (no tie or NaN
// at the k-th distance), otherwise by replaying the gene's logs. The logs
// are emptied.
CacheAlignedVector<NeighbourRecord> merge_lists(RankGroup &group, ListLogs &logs,
                                                std::span<const NeighbourRecord> lists, int k, WorkerPool &workers);

}  // namespace varnolith
