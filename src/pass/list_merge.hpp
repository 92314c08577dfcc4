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
#pragma once

#include <vector>

#include "engine/cache_aligned.hpp"
#include "engine/rank_group.hpp"
#include "engine/worker_pool.hpp"
#include "pass/strip_share.hpp"
#include "varnolith.h"

namespace varnolith {

// The offers that changed one gene's list on this rank, partners ascending.
using ListLog = std::vector<NeighbourRecord>;

// Every gene's sorted list of k records, the same on every rank. Each rank
// replays the genes of one block; a pair of the shared strips counts once,
// from rank 0's logs. The logs are emptied.
CacheAlignedVector<NeighbourRecord> merge_lists(RankGroup &group, std::vector<ListLog> &logs, int k,
                                                const StripShare &share, WorkerPool &workers);

}  // namespace varnolith
