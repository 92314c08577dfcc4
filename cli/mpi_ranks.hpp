// The ranks of an MPI job as the core's RankGroup.
#pragma once

#include <mpi.h>

#include "engine/rank_group.hpp"

namespace varnolith::cli {

class MpiRanks final : public RankGroup {
public:
    explicit MpiRanks(MPI_Comm comm = MPI_COMM_WORLD);
    int rank() const override { return rank_; }
    int size() const override { return size_; }
    RankParts all_gather(std::span<const std::byte> mine, const char *what) override;
    RankParts all_to_all(std::span<const std::byte> send, std::span<const std::size_t> counts,
                         const char *what) override;
    void broadcast(std::span<std::byte> bytes, int root, const char *what) override;

    void add_seconds(const char *what, double seconds) { spent(what, seconds); }

    // The ranks of this job on this machine, this one included.
    int ranks_on_this_node() const;

private:
    MPI_Comm comm_;
    int rank_ = 0, size_ = 1;
};

}  // namespace varnolith::cli
