// A fixed set of worker threads that run rounds of independent tasks. The
// calling thread takes part in every round and only returns once all tasks of
// the round are finished, so a round is a barrier: whatever the tasks wrote is
// visible to the caller afterwards.
#pragma once

#include <atomic>
#include <cstddef>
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
        start(count, &task, [](void *f, std::size_t i) { (*static_cast<F *>(f))(i); });
    }

private:
    using Trampoline = void (*)(void *, std::size_t);
    void start(std::size_t count, void *task, Trampoline call);
    void work_on_round();
    void worker_loop();

    std::vector<std::thread> workers_;
    // Round state: written by the caller before the round number is raised,
    // read by the workers after they see it raised.
    void *task_ = nullptr;
    Trampoline call_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> finished_{0};
    std::atomic<std::size_t> busy_{0};  // workers still inside the current round
    std::atomic<unsigned> round_{0};
    std::atomic<bool> stop_{false};
};

}  // namespace varnolith
