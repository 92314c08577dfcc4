// A fixed set of worker threads that run rounds of independent tasks. The
// calling thread takes part in every round and only returns once all tasks of
// the round are finished, so a round is a barrier: whatever the tasks wrote is
// visible to the caller afterwards. A worker that is not scheduled during a
// round holds nothing up: the others take its share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace varnolith {

class WorkerPool {
public:
    // threads - 1 workers beside the calling thread; 1 runs everything inline.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls task(i) once for every i < count, in any order and on any thread.
    template <class F>
    void run(std::size_t count, F &&task) {
        if (count == 0) return;
        if (workers_.empty() || count == 1) {
            for (std::size_t i = 0; i < count; ++i) task(i);
            return;
        }
        // The task count of one round has 20 bits.
        constexpr std::size_t kMaxRound = (std::size_t{1} << 20) - 1;
        for (std::size_t base = 0; base < count; base += kMaxRound) {
            auto part = [&](std::size_t i) { task(base + i); };
            start(count - base < kMaxRound ? count - base : kMaxRound, &part,
                  [](void *f, std::size_t i) { (*static_cast<decltype(part) *>(f))(i); });
        }
    }

private:
    using Trampoline = void (*)(void *, std::size_t);
    void start(std::size_t count, void *task, Trampoline call);
    // Takes and runs tasks of the round that `state` shows until none is
    // left; returns the last state seen.
    std::uint64_t take_tasks(std::uint64_t state);
    void worker_loop();

    std::vector<std::thread> workers_;
    // The round, its task count and the next task to take, in one word: a
    // worker that wakes late can only take a task of the round it sees, and
    // the round cannot end before that task is done, so the task pointer it
    // then reads is still that round's.
    std::atomic<std::uint64_t> state_{0};
    std::atomic<std::size_t> done_{0};
    void *task_ = nullptr;
    Trampoline call_ = nullptr;
};

}  // namespace varnolith
