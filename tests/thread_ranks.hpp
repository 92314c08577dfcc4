// Ranks of one run as threads of the test process: the collectives of
// RankGroup over shared memory, so that the tests of the shared-out pass and
// run need no MPI.
#pragma once

#include <barrier>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/rank_group.hpp"

namespace vt {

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
        std::vector<std::vector<std::byte>> all_gather(std::span<const std::byte> mine, const char *what) override {
            count(what, mine.size());
            return hub_.exchange(rank_, std::vector<std::vector<std::byte>>(static_cast<std::size_t>(size()),
                                                                           std::vector<std::byte>(mine.begin(), mine.end())));
        }
        std::vector<std::vector<std::byte>> all_to_all(const std::vector<std::vector<std::byte>> &parts,
                                                       const char *what) override {
            for (const auto &p : parts) count(what, p.size());
            return hub_.exchange(rank_, parts);
        }
        void broadcast(std::vector<std::byte> &bytes, int root, const char *what) override {
            std::vector<std::vector<std::byte>> parts(static_cast<std::size_t>(size()));
            if (rank_ == root) {
                count(what, bytes.size());
                for (auto &p : parts) p = bytes;
            }
            bytes = std::move(hub_.exchange(rank_, parts)[static_cast<std::size_t>(root)]);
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
        for (int r = 0; r < ranks_; ++r) threads.emplace_back([&, r] { body(*ranks[static_cast<std::size_t>(r)]); });
        for (auto &t : threads) t.join();
    }

private:
    std::vector<std::vector<std::byte>> exchange(int rank, std::vector<std::vector<std::byte>> parts) {
        slots_[static_cast<std::size_t>(rank)] = std::move(parts);
        barrier_.arrive_and_wait();
        std::vector<std::vector<std::byte>> got(static_cast<std::size_t>(ranks_));
        for (int q = 0; q < ranks_; ++q) got[static_cast<std::size_t>(q)] = slots_[static_cast<std::size_t>(q)][static_cast<std::size_t>(rank)];
        barrier_.arrive_and_wait();
        return got;
    }

    int ranks_;
    std::vector<std::vector<std::vector<std::byte>>> slots_;  // [sender][receiver]
    std::barrier<> barrier_;
};

}  // namespace vt
