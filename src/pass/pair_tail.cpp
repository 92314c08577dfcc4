#include "pass/pair_tail.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "heaps/total_order.hpp"

namespace varnolith {

PairTail::PairTail(std::size_t capacity, std::size_t parts)
    : capacity_(capacity), parts_(parts), defined_(parts, 0) {
    if (capacity == 0) bound_ = NAN;  // no comparison with NaN holds
}

void PairTail::fold() {
    // One allocation for all, and each part's storage let go once it is in:
    // grown by doubling, kept_ and the parts would otherwise hold several
    // times what they keep, through the whole pass.
    std::size_t held = kept_.size();
    for (const auto &p : parts_) held += p.size();
    kept_.reserve(held);
    for (auto &p : parts_) {
        kept_.insert(kept_.end(), p.begin(), p.end());
        p = {};
    }
    if (kept_.size() <= capacity_) return;
    if (capacity_ == 0) {
        kept_.clear();
        return;
    }
    const auto nth = kept_.begin() + static_cast<std::ptrdiff_t>(capacity_ - 1);
    std::nth_element(kept_.begin(), nth, kept_.end(), total_less);
    bound_ = *nth;
    kept_.resize(capacity_);
}

void PairTail::settle() {
    std::size_t held = kept_.size();
    for (const auto &p : parts_) held += p.size();
    // A quarter past the capacity: a fold then costs at most five times the
    // values gathered since the last one, and the tail holds little more
    // than its capacity (about twice that while it folds).
    if (held > capacity_ + capacity_ / 4) fold();
}

void PairTail::guess_bound(std::vector<double> sample, std::uint64_t allPairs) {
    if (capacity_ == 0 || sample.empty()) return;
    // The sample's quantile at the share needed, widened by five standard
    // deviations of the count of sampled values below it (and by a fifth at
    // least): a guess too low costs a second pass, one too high only offers
    // the pass more values than it keeps.
    const double need = static_cast<double>(capacity_) / static_cast<double>(allPairs);
    const double expected = need * static_cast<double>(sample.size());
    const double margin = std::max(1.2, 1 + 5 / std::sqrt(expected));
    const double share = margin * need;
    if (!(share < 1)) return;
    // Undefined distances sort last, as the far end of the table they are.
    for (double &d : sample)
        if (!(d < INFINITY)) d = INFINITY;
    const auto at = sample.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(sample.size()));
    std::nth_element(sample.begin(), at, sample.end(), total_less);
    if (!(*at < bound_)) return;
    bound_ = *at;
    guessed_ = true;
}

std::vector<double> PairTail::take_held() {
    std::vector<double> out = std::move(kept_);
    out.reserve(held() + out.size());
    for (auto &p : parts_) {
        out.insert(out.end(), p.begin(), p.end());
        p = {};
    }
    kept_ = {};
    return out;
}

std::size_t PairTail::held() const {
    std::size_t held = kept_.size();
    for (const auto &p : parts_) held += p.size();
    return held;
}

bool PairTail::complete() const { return !guessed_ || held() >= capacity_ || held() >= defined(); }

std::uint64_t PairTail::defined() const {
    return std::accumulate(defined_.begin(), defined_.end(), std::uint64_t{0});
}

std::vector<double> PairTail::take_sorted(const ParallelFor &each) {
    std::vector<std::span<const double>> all{kept_};
    all.insert(all.end(), parts_.begin(), parts_.end());
    std::vector<double> out = smallest_sorted(all, capacity_, each);
    kept_ = {};
    for (auto &p : parts_) p = {};
    return out;
}

}  // namespace varnolith
