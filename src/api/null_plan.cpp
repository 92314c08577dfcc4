/*
 * Reads a run's null arguments into one value, unchecked, and puts its scheme and pool into words.
 */
#include "api/null_plan.hpp"

#include "api/null_defaults.hpp"

namespace varnolith {

NullPlan null_plan(const RunArguments &a) {
    NullPlan p;
    p.scheme = a.nullScheme;
    // Classic with nRandom 0 stays a sampled pool of 0 units, which check_arguments refuses.
    p.everyPair = a.nullScheme == NullScheme::order_statistics && a.nRandom == kEveryPair;
    p.poolUnits = p.everyPair ? 0 : a.nRandom;
    p.simulations = a.nSimulations;
    return p;
}

const char *NullPlan::name() const {
    return scheme == NullScheme::classic ? kClassicName : kOrderStatisticsName;
}

std::string NullPlan::pool_text() const {
    return everyPair ? std::string("every pair") : "pool " + std::to_string(poolUnits);
}

}  // namespace varnolith
