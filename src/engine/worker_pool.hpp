// A fixed set of worker threads that run rounds of independent tasks. The
// calling thread takes part in every round and only returns once all tasks of
// the round are finished, so a round is a barrier: whatever the tasks wrote is
// visible to the caller afterwards. A worker that is not scheduled during a
// round holds nothing up: the others take its share.
//
// Every task has a home thread, and each thread runs its own tasks before it
// takes those of others. A caller that gives a task working on the same data
// the same home in every round keeps that data in one core's cache instead of
// moving it between cores round after round.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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

    // Calls task(i) once for every i < count, in any order and on any thread;
    // task i's home is thread (firstHome + i) mod threads(), whatever the
    // round, so passing firstHome = x - i makes item x's home x mod threads().
    template <class F>
    void run(std::size_t count, F &&task, std::int64_t firstHome = 0) {
        if (count == 0) return;
        if (workers_.empty() || count == 1) {
            for (std::size_t i = 0; i < count; ++i) task(i);
            return;
        }
        const std::size_t most = max_round();
        for (std::size_t base = 0; base < count; base += most) {
            auto part = [&](std::size_t i) { task(base + i); };
            start(count - base < most ? count - base : most, firstHome + static_cast<std::int64_t>(base), &part,
                  [](void *f, std::size_t i) { (*static_cast<decltype(part) *>(f))(i); });
        }
    }

private:
    using Trampoline = void (*)(void *, std::size_t);
    std::size_t max_round() const;
    void start(std::size_t count, std::int64_t firstHome, void *task, Trampoline call);
    // Runs tasks of `round`, first those of thread `self`, then any left to
    // the others.
    void take_tasks(std::uint64_t round, int self);
    bool take_one(std::uint64_t round, int from);
    void worker_loop(int self);

    // The tasks of one thread: the round, the task count and the next task
    // index in one word, so that a thread still looking at an earlier round
    // can never take a task of a later one. A thread's tasks are the indices
    // next, next + threads(), ... below the count.
    struct alignas(64) Queue {
        std::atomic<std::uint64_t> state{0};
    };

    std::vector<std::thread> workers_;
    std::unique_ptr<Queue[]> queues_;
    // Written once per round and read for every task: on the line of the
    // round that the workers watch, away from the counter that every
    // finished task updates.
    alignas(64) std::atomic<std::uint64_t> round_{0};
    void *task_ = nullptr;
    Trampoline call_ = nullptr;
    alignas(64) std::atomic<std::size_t> done_{0};
};

}  // namespace varnolith
