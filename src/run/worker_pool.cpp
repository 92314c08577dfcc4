#include "run/worker_pool.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace varnolith {

namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Rounds follow one another within microseconds while a phase runs, so a
// waiting thread spins a little before it sleeps; between phases it sleeps.
constexpr int kSpins = 1 << 14;

}  // namespace

WorkerPool::WorkerPool(int threads) {
    for (int t = 1; t < threads; ++t) workers_.emplace_back([this] { worker_loop(); });
}

WorkerPool::~WorkerPool() {
    stop_.store(true, std::memory_order_relaxed);
    round_.fetch_add(1, std::memory_order_release);
    round_.notify_all();
    for (auto &w : workers_) w.join();
}

void WorkerPool::start(std::size_t count, void *task, Trampoline call) {
    task_ = task;
    call_ = call;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    busy_.store(workers_.size(), std::memory_order_relaxed);
    round_.fetch_add(1, std::memory_order_release);
    round_.notify_all();
    work_on_round();
    // Every worker must have left the round before its state is reused.
    for (int spin = 0; busy_.load(std::memory_order_acquire) != 0; ++spin) {
        if (spin < kSpins) cpu_relax();
        else std::this_thread::yield();
    }
}

void WorkerPool::work_on_round() {
    for (;;) {
        const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= count_) return;
        call_(task_, i);
    }
}

void WorkerPool::worker_loop() {
    unsigned seen = round_.load(std::memory_order_acquire);
    for (;;) {
        unsigned now = round_.load(std::memory_order_acquire);
        for (int spin = 0; now == seen && spin < kSpins; ++spin) {
            cpu_relax();
            now = round_.load(std::memory_order_acquire);
        }
        while (now == seen) {
            round_.wait(seen, std::memory_order_acquire);
            now = round_.load(std::memory_order_acquire);
        }
        seen = now;
        if (stop_.load(std::memory_order_relaxed)) return;
        work_on_round();
        busy_.fetch_sub(1, std::memory_order_release);
    }
}

}  // namespace varnolith
