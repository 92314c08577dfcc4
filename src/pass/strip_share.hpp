// Which strips of the pass each rank of a run computes. Every rank computes
// the strips whose first row is below k, so that every gene's list begins
// with the same k offers on every rank, and keeps what they add to the tail
// only on rank 0; each later strip is one rank's, dealt in a snake order
// (0, 1, ..., R - 1, R - 1, ..., 0, ...) so that the long early strips
// spread evenly. What a rank computes changes how long the pass takes it,
// never what the merged pass holds.
#pragma once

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
    // Whether this rank's pairs of the strip count for the tail and the
    // lists' merge: a shared strip's only once, from rank 0.
    bool keeps(int strip) const { return whole() || (shared(strip) ? rank == 0 : owner(strip) == rank); }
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

}  // namespace varnolith
