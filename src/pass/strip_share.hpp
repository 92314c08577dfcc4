// Which strips of the pass each rank of a run computes. Every rank computes
// the strips whose first row is below k, so that every gene's list begins
// with the same k offers on every rank; what they add to the tail counts on
// one rank a tile (tile c's on rank c mod R), and what they change in a
// gene's list on the rank that settles the gene (rank_block_start), so that
// no rank does that work for all. Each later strip is one rank's, dealt in
// a snake order (0, 1, ..., R - 1, R - 1, ..., 0, ...) so that the long
// early strips spread evenly. What a rank computes changes how long the
// pass takes it, never what the merged pass holds.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/strips.hpp"

namespace varnolith {

struct StripShare {
    int rank = 0;
    int ranks = 1;
    int sharedStrips = 0;  // strips 0 .. sharedStrips - 1: every rank's

    static StripShare of(int rank, int ranks, int k) {
        return StripShare{rank, ranks, (k + strips::kRows - 1) / strips::kRows};
    }
    bool whole() const { return ranks <= 1; }
    bool shared(int strip) const { return strip < sharedStrips; }
    int owner(int strip) const {
        const int q = strip - sharedStrips, cycle = q / ranks, at = q % ranks;
        return cycle % 2 == 0 ? at : ranks - 1 - at;
    }
    bool computes(int strip) const { return whole() || shared(strip) || owner(strip) == rank; }
    // Whether this rank's pairs of the strip in tile c count for the tail:
    // a shared strip's tiles once each.
    bool keeps(int strip, int tile) const {
        return whole() || (shared(strip) ? tile % ranks == rank : owner(strip) == rank);
    }
    // The rows of the shared strips: a pair (i, j), i < j, is shared when i
    // is below this.
    int shared_rows() const { return sharedStrips * strips::kRows; }
};

// What the ranks settle from all their lists (the lists' caps, the merge of
// their logs) is dealt out in R blocks of consecutive genes, one a rank: the
// first gene of rank q's block.
inline int rank_block_start(int nGenes, int ranks, int q) {
    return static_cast<int>(static_cast<std::int64_t>(nGenes) * q / ranks);
}

// Whether this rank's record of pair (gene, partner) in gene's list counts
// for the lists' caps and merge: a pair of the shared strips is in every
// rank's lists alike, and counts on the rank that settles the gene.
inline bool counts_in_list(const StripShare &share, int nGenes, int gene, int partner) {
    if (share.whole() || std::min(gene, partner) >= share.shared_rows()) return true;
    return gene >= rank_block_start(nGenes, share.ranks, share.rank) &&
           gene < rank_block_start(nGenes, share.ranks, share.rank + 1);
}

}  // namespace varnolith
