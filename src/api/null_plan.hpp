// The null of a run as one value, worked out from its arguments once.
#pragma once

#include <string>

#include "api/run.hpp"

namespace varnolith {

// Which null, which pool, which simulations and which tail: one value that
// the run, its console lines and every front end's summary read.
struct NullPlan {
    NullScheme scheme = NullScheme::classic;
    bool everyPair = false;  // the pool is every defined pair (order statistics only)
    int poolUnits = 1;       // a sampled pool's units of kPoolUnit distances; 0 with every pair
    int simulations = 5;

    bool order_statistics() const { return scheme == NullScheme::order_statistics; }
    // The pass keeps the smallest pair distances that the draws can reach,
    // instead of a sampled pool.
    bool keeps_tail() const { return everyPair; }
    // "order-statistics", "classic".
    const char *name() const;
    // "every pair", "pool 2".
    std::string pool_text() const;
};

NullPlan null_plan(const RunArguments &args);

}  // namespace varnolith
