/*
 * Takes one sample back out of each lane's finished pair distance by undoing that sample's term,
 * without another pass over the row, and selects the variant that does so.
 */
#include "kernels/support_step.hpp"

#include <cmath>

namespace varnolith {

void baseline_support_step(const double *d, const SupportLanes &lanes, SupportPartner partner, double f,
                           double scale, bool euclidean, double *w) {
    const double *y = partner.y;
    const double ssy = partner.ssy;
    for (int l = 0; l < lanes.lanes; ++l) {
        const double ys = y[lanes.sample[l]];
        if (euclidean) {
            const double gone = lanes.xs[l] - ys;
            const double left = d[l] * d[l] - gone * gone;
            // Rounding can leave a tiny negative remainder, whose root would be NaN. With d = 5
            // and gone = 3, 16 is left, giving 4 * scale.
            w[l] = std::sqrt(left < 0.0 ? 0.0 : left) * scale;
            continue;
        }
        const double sy = ssy - f * ys * ys;
        // Negated so that a NaN in either comparison also ends as infinity.
        if (!(lanes.ssWithout[l] > kVanishingShare * lanes.ss[l] && sy > kVanishingShare * ssy)) {
            w[l] = INFINITY;
            continue;
        }
        // 1 - d is the correlation, so the first term recovers the full sum of products.
        const double products = (1 - d[l]) * std::sqrt(lanes.ss[l] * ssy) - lanes.fx[l] * ys;
        w[l] = 1 - products / std::sqrt(lanes.ssWithout[l] * sy);
    }
}

InstructionSet support_step_variant(InstructionSet set) {
    return set == InstructionSet::avx512 ? set : InstructionSet::baseline;
}

SupportStep support_step() {
    return choose_variant<SupportStep>(&baseline_support_step, nullptr, avx512_support_step());
}

}  // namespace varnolith
