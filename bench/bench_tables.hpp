// Generated expression tables for the benchmarks: noise genes and groups of
// co-expressed genes, from a fixed seed, so every run times the same work.
#pragma once

#include <cstdint>
#include <vector>

namespace vb {

inline std::vector<std::vector<double>> generated_table(int nGenes, int nSamples, std::uint64_t seed = 1) {
    std::uint64_t s = seed * 0x9E3779B97F4A7C15ULL + 1;
    auto uniform = [&] {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    };
    const int groups = 50, groupSize = 20;
    std::vector<std::vector<double>> profiles(groups);
    for (auto &p : profiles)
        for (int c = 0; c < nSamples; ++c) p.push_back(uniform() * 8 - 4);
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(nGenes));
    for (int g = 0; g < nGenes; ++g) {
        const int group = g % 10 == 0 ? (g / 10) % groups : -1;
        for (int c = 0; c < nSamples; ++c) {
            const double noise = uniform() + uniform() + uniform() - 1.5;
            rows[static_cast<std::size_t>(g)].push_back(
                group >= 0 && g / 10 / groups < groupSize
                    ? profiles[static_cast<std::size_t>(group)][static_cast<std::size_t>(c)] + 0.3 * noise
                    : 2 * noise);
        }
    }
    return rows;
}

}  // namespace vb
