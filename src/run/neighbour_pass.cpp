#include "run/neighbour_pass.hpp"

#include <climits>
#include <cmath>

namespace varnolith {

PoolSize size_pool(int nGenes, int nRandom) {
    PoolSize s;
    s.nAsked = static_cast<int>(static_cast<std::uint32_t>(nRandom) << 17);
    // The pairs among one gene fewer than the run has.
    const double pairs = static_cast<double>(nGenes - 2) * static_cast<double>(nGenes - 1) * 0.5;
    if (s.nAsked > pairs) s.nAsked = static_cast<int>(pairs);
    const double ratio = pairs / s.nAsked * 1000;
    s.samplingRatio = std::isfinite(ratio) ? static_cast<std::uint32_t>(ratio) : 0;
    return s;
}

std::vector<NeighbourRecord *> NeighbourPassResult::list_pointers() {
    std::vector<NeighbourRecord *> out(lists.size() / (k > 0 ? k : 1));
    for (std::size_t g = 0; g < out.size(); ++g) out[g] = list(static_cast<int>(g));
    return out;
}

namespace {

// Offer d from gene `from` to `list`, which has been offered `offered`
// distances so far; a distance equal to the root of a full list stays out, so
// among equals the partner offered first is kept.
inline void offer(NeighbourRecord *list, int k, int offered, double d, int from) {
    if (offered < k) add_value(list, offered, d, from);
    else if (list[0].distance > d) replace_root(list, k, d, from);
}

inline int truncate_to_int(double d) {
    return d >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(d);
}

void sort_list(NeighbourRecord *list, int k) {
    for (int t = 0; t < k; ++t) {
        NeighbourRecord out;
        remove_root(list, k - t, &out);
        list[k - 1 - t] = out;
    }
}

template <Method M>
void pass(const PreparedRows &p, NeighbourPassResult &r, PoolSize pool, Generator &generator,
          Console::Progress &progress) {
    const int n = p.nGenes;
    const int k = r.k;
    const double factor = r.pool.empty() ? 0.0 : pool.samplingRatio * 0.000030517578125;
    for (int i = 0; i < n; ++i) {
        NeighbourRecord *li = r.list(i);
        for (int j = i + 1; j < n; ++j) {
            const double d = run_distance<M>(p, i, j);
            if constexpr (M == Method::euclidean) {
                if (std::isfinite(d)) {
                    if (d > r.euclidMax) r.euclidMax = truncate_to_int(d);
                    if (r.euclidMin > d) r.euclidMin = truncate_to_int(d);
                }
            }
            offer(li, k, j - 1, d, j);
            offer(r.list(j), k, i, d, i);
            if (r.nObtained < pool.nAsked) {
                const double x = generator.draw() * factor;
                if (static_cast<long long>(x) <= 999) r.pool[static_cast<std::size_t>(r.nObtained++)] = d;
            }
        }
        sort_list(li, k);
        progress.update(i, n);
    }
}

}  // namespace

NeighbourPassResult neighbour_pass(const PreparedRows &prepared, int k, PoolSize pool,
                                   Generator &generator, Console::Progress &progress) {
    NeighbourPassResult r;
    r.k = k;
    r.lists.assign(static_cast<std::size_t>(prepared.nGenes) * static_cast<std::size_t>(k),
                   NeighbourRecord{0.0, 0});
    r.pool.assign(static_cast<std::size_t>(pool.nAsked > 0 ? pool.nAsked : 0), 0.0);
    dispatch_method(prepared.method, [&](auto m) { pass<decltype(m)::value>(prepared, r, pool, generator, progress); });
    return r;
}

}  // namespace varnolith
