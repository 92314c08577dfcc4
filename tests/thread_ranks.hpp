// Ranks of one run as threads of the test process: the collectives of
// RankGroup over shared memory, so that the tests of the shared-out pass and
// run need no MPI.
#pragma once

#include <algorithm>
#include <barrier>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/rank_group.hpp"

namespace vt {

// Simulates a group of ranks inside one process, with a thread for each rank and plain memory in
// place of messages. The three collectives of Rank all reduce to one exchange, in which a rank
// posts a buffer for every receiver and collects what was addressed to it. The shared state is the
// slot table and one barrier, so all ranks must enter the same collectives in the same order; a
// rank that skips one leaves the others waiting.
class ThreadRanks {
public:
    explicit ThreadRanks(int ranks)
        : ranks_(ranks), slots_(static_cast<std::size_t>(ranks), std::vector<std::vector<std::byte>>(static_cast<std::size_t>(ranks))),
          barrier_(ranks) {}

    class Rank final : public varnolith::RankGroup {
    public:
        Rank(ThreadRanks &hub, int rank) : hub_(hub), rank_(rank) {}
        int rank() const override { return rank_; }
        int size() const override { return hub_.ranks_; }
        // Posts a copy of the same bytes for every receiver, itself included, but counts them
        // once. Lengths may differ between ranks.
        varnolith::RankParts all_gather(std::span<const std::byte> mine, const char *what) override {
            count(what, mine.size());
            return hub_.exchange(rank_, std::vector<std::vector<std::byte>>(static_cast<std::size_t>(size()),
                                                                           std::vector<std::byte>(mine.begin(), mine.end())));
        }
        // Cuts send into consecutive pieces, one per receiver in rank order: counts {2, 0, 3} give
        // bytes 0-1 to rank 0, nothing to rank 1 and bytes 2-4 to rank 2. counts needs an entry
        // for each rank, and its sum must not exceed the size of send.
        varnolith::RankParts all_to_all(std::span<const std::byte> send, std::span<const std::size_t> counts,
                                        const char *what) override {
            std::vector<std::vector<std::byte>> parts;
            for (const std::size_t c : counts) {
                count(what, c);
                parts.emplace_back(send.begin(), send.begin() + static_cast<std::ptrdiff_t>(c));
                send = send.subspan(c);
            }
            return hub_.exchange(rank_, std::move(parts));
        }
        // Ranks other than root post empty parts, yet still have to take part because the barrier
        // waits for them. Each buffer must hold at least as many bytes as root's.
        void broadcast(std::span<std::byte> bytes, int root, const char *what) override {
            std::vector<std::vector<std::byte>> parts(static_cast<std::size_t>(size()));
            if (rank_ == root) {
                count(what, bytes.size());
                for (auto &p : parts) p.assign(bytes.begin(), bytes.end());
            }
            const varnolith::RankParts got = hub_.exchange(rank_, parts);
            const auto from = got.of(root);
            std::copy(from.begin(), from.end(), bytes.begin());
        }

    private:
        ThreadRanks &hub_;
        int rank_;
    };

    // Runs body(rank) on one thread per rank and waits for all.
    void run(const std::function<void(Rank &)> &body) {
        std::vector<std::unique_ptr<Rank>> ranks;
        for (int r = 0; r < ranks_; ++r) ranks.push_back(std::make_unique<Rank>(*this, r));
        std::vector<std::thread> threads;
        // r is captured by value since the loop goes on changing it while threads start. An
        // exception leaving body would terminate the process.
        for (int r = 0; r < ranks_; ++r) threads.emplace_back([&, r] { body(*ranks[static_cast<std::size_t>(r)]); });
        for (auto &t : threads) t.join();
    }

private:
    varnolith::RankParts exchange(int rank, std::vector<std::vector<std::byte>> parts) {
        // Needs no lock: before the barrier a thread writes only its own row.
        slots_[static_cast<std::size_t>(rank)] = std::move(parts);
        barrier_.arrive_and_wait();
        varnolith::RankParts got;
        std::vector<std::uint64_t> sizes;
        for (int q = 0; q < ranks_; ++q) sizes.push_back(slots_[static_cast<std::size_t>(q)][static_cast<std::size_t>(rank)].size());
        got.make(sizes);
        for (int q = 0; q < ranks_; ++q) {
            const auto &part = slots_[static_cast<std::size_t>(q)][static_cast<std::size_t>(rank)];
            std::copy(part.begin(), part.end(), got.all().begin() + static_cast<std::ptrdiff_t>(got.offsets[static_cast<std::size_t>(q)]));
        }
        // Holds every rank until all have copied their column; without it a fast rank could
        // replace its row in the next collective while others still read it.
        barrier_.arrive_and_wait();
        return got;
    }

    int ranks_;
    std::vector<std::vector<std::vector<std::byte>>> slots_;  // [sender][receiver]
    std::barrier<> barrier_;
};

}  // namespace vt
