#include "run/null_simulation.hpp"

#include <cstdint>

#include "varnolith.h"

namespace varnolith {

void heap_sort(double *values, int n) {
    for (int i = 0; i < n; ++i) add_double(values, i, values[i]);
    for (int t = 0; t < n; ++t) {
        double out;
        remove_root_double(values, n - t, &out);
        values[n - 1 - t] = out;
    }
}

namespace {

inline void offer(double *heap, int k, int offered, double value) {
    if (offered < k) add_double(heap, offered, value);
    else if (heap[0] > value) replace_double(heap, k, value);
}

void sort_heap_in_place(double *heap, int k) {
    for (int t = 0; t < k; ++t) {
        double out;
        remove_root_double(heap, k - t, &out);
        heap[k - 1 - t] = out;
    }
}

}  // namespace

std::vector<std::vector<double>> null_simulations(std::span<const double> pool, int nGenes, int k,
                                                  int nSimulations, Generator &generator,
                                                  Console::Progress &progress) {
    std::vector<std::vector<double>> result(static_cast<std::size_t>(nSimulations > 0 ? nSimulations : 0),
                                            std::vector<double>(static_cast<std::size_t>(nGenes)));
    if (nGenes <= 0) return result;
    // Reused by every simulation without clearing: each refills its heaps
    // from slot 0, so with k <= nGenes - 1 nothing of an earlier one is read.
    std::vector<double> heaps(static_cast<std::size_t>(nGenes) * static_cast<std::size_t>(k), 0.0);
    auto heap = [&](int g) { return heaps.data() + static_cast<std::size_t>(g) * k; };
    const std::uint64_t nObtained = pool.size();
    const double total = static_cast<double>(nSimulations) * nGenes;

    for (int s = 0; s < nSimulations; ++s) {
        for (int j = 0; j < nGenes; ++j) {
            double *hj = heap(j);
            for (int J = j + 1; J < nGenes; ++J) {
                const double value = pool[(generator.draw() * nObtained) >> 15];
                offer(hj, k, J - 1, value);
                offer(heap(J), k, j, value);
            }
            sort_heap_in_place(hj, k);
            progress.update(static_cast<double>(s) * nGenes + j, total);
        }
        std::vector<double> &kth = result[static_cast<std::size_t>(s)];
        for (int i = 0; i < nGenes; ++i) kth[static_cast<std::size_t>(i)] = heap(i)[k - 1];
        heap_sort(kth.data(), nGenes);
    }
    return result;
}

}  // namespace varnolith
