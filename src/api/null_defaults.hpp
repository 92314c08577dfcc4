// The nulls that the front ends offer by name, and the defaults that follow
// from each: order statistics over every pair unless the caller asks for the
// classic null, which then runs at the arguments dbf_ is usually called with.
// The resolver applies them (api/arguments.hpp); the front ends show them
// from here.
#pragma once

namespace varnolith {

inline constexpr const char *kOrderStatisticsName = "order-statistics";
inline constexpr const char *kClassicName = "classic";
inline constexpr int kOrderStatisticsSimulations = 200;  // sd of the selected count 0.05 % on ALL
inline constexpr int kClassicSimulations = 5;
inline constexpr int kClassicPool = 1;
inline constexpr int kEveryPair = 0;  // the nRandom of a pool of every pair

}  // namespace varnolith
