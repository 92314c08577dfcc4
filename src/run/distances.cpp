/*
 * Maps method names to enum values and back, and does the per-gene work ahead of the pair
 * distances. Depending on the method, rows are centred in place with their sums of squares kept,
 * or ranked into one block. The result keeps the caller's row pointers, so those rows must outlive
 * it.
 */
#include "run/distances.hpp"

#include <cstdlib>
#include <cstring>

#include "varnolith.h"

namespace varnolith {

std::optional<Method> parse_method(std::string_view name) {
    if (name == "pearson") return Method::pearson;
    if (name == "spearman") return Method::spearman;
    if (name == "euclidean") return Method::euclidean;
    if (name == "spm") return Method::spm;
    if (name == "spgm") return Method::spgm;
    return std::nullopt;
}

const char *method_name(Method method) {
    switch (method) {
    case Method::pearson: return "pearson";
    case Method::spearman: return "spearman";
    case Method::euclidean: return "euclidean";
    case Method::spm: return "spm";
    case Method::spgm: break;
    }
    return "spgm";
}

PreparedRows prepare_rows(Method method, std::span<double *const> rows, int nSamples) {
    PreparedRows p;
    p.method = method;
    p.nGenes = static_cast<int>(rows.size());
    p.nSamples = nSamples;
    p.rows = rows;
    const std::size_t n = static_cast<std::size_t>(nSamples > 0 ? nSamples : 0);

    if (uses_centred_rows(method)) {
        p.sumsOfSquares.assign(rows.size(), 0.0);
        if (nSamples >= 1) {
            for (std::size_t g = 0; g < rows.size(); ++g) {
                double *x = rows[g];
                double sum = 0.0;
                for (std::size_t s = 0; s < n; ++s) sum += x[s];
                const double mean = sum / nSamples;
                double ss = 0.0;
                for (std::size_t s = 0; s < n; ++s) {
                    // Overwrites the caller's data, and the sum of squares is taken from the new
                    // value: 1, 2, 3 becomes -1, 0, 1 with ss = 2.
                    x[s] = x[s] - mean;
                    ss += x[s] * x[s];
                }
                p.sumsOfSquares[g] = ss;
            }
        }
    }

    // 64 bits: the square of more than 46340 samples leaves the int range.
    const long long n2 = static_cast<long long>(nSamples) * nSamples;
    // For 10 samples this is 6 / (99 * 10), about 0.00606.
    p.spearmanFactor = 6 / (static_cast<double>(n2 - 1) * nSamples);

    if (uses_ranks(method) && nSamples >= 1) {
        p.ranks.resize(rows.size() * n);
        for (std::size_t g = 0; g < rows.size(); ++g) {
            // Each call hands back a buffer to be freed here; the copy at g * n keeps all ranks
            // contiguous.
            double *r = rank_transform(rows[g], nSamples);
            std::memcpy(p.ranks.data() + g * n, r, n * sizeof(double));
            std::free(r);
        }
    }
    return p;
}

}  // namespace varnolith
