// The smallest pair distances of a pass, as many as the order-statistic null
// can reach, gathered while the pass runs: O(capacity) memory instead of one
// slot per pair.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/parallel_for.hpp"

namespace varnolith {

class PairTail {
public:
    // `parts` buffers that tasks fill side by side, one task per part at a
    // time; capacity 0 keeps nothing.
    PairTail(std::size_t capacity, std::size_t parts);

    // A defined distance d goes into a part when bound() >= d. The bound only
    // falls, and only in settle(): it starts at the largest finite double, so
    // +inf (undefined) and NaN never pass, and it is the capacity-th
    // smallest value seen so far once that many are held. Values equal to it
    // pass, so that -0.0 is not turned away by a bound of +0.0.
    double bound() const { return bound_; }
    std::vector<double> &part(std::size_t p) { return parts_[p]; }
    void count_defined(std::size_t p, std::uint64_t n) { defined_[p] += n; }

    // Between rounds, on one thread: folds the parts in once they hold more
    // than the capacity, and lowers the bound.
    void settle();

    // Before the pass: a bound guessed from the distances of pairs drawn at
    // random, a little above their quantile at the share capacity / allPairs,
    // so that the pass offers a few values more than it keeps instead of
    // ever fewer from a large share of the first strips down. A guess can be
    // too low; complete() then says so.
    void guess_bound(std::vector<double> sample, std::uint64_t allPairs);
    // False when a guessed bound turned out too low: fewer values than the
    // capacity were kept, though more were defined. The caller then gathers
    // again without a guess.
    bool complete() const;

    std::uint64_t defined() const;
    // The values held, the capacity, and whether the bound was guessed:
    // what the ranks of a run pool to judge their tails complete together.
    std::size_t held() const;
    std::size_t capacity() const { return capacity_; }
    bool guessed() const { return guessed_; }
    // The capacity smallest values offered (all of them when fewer), sorted
    // with -0.0 before +0.0: the same whatever the order they came in and
    // whatever tasks `each` runs the sort in.
    std::vector<double> take_sorted(const ParallelFor &each = {});
    // Every value held, in no order and not cut to the capacity: what a rank
    // of a run gives to the sort of all ranks' values together.
    std::vector<double> take_held();

private:
    void fold();

    std::size_t capacity_;
    double bound_ = DBL_MAX;
    bool guessed_ = false;
    std::vector<double> kept_;
    std::vector<std::vector<double>> parts_;
    std::vector<std::uint64_t> defined_;
};

}  // namespace varnolith
