/*
 * Threads claim task indices by advancing one atomic word with compare-and-swap, without a lock or
 * queue. start publishes the task and a fresh word, takes tasks itself, then waits until done_
 * reaches the count. Workers alternate between taking tasks and waiting for the word to change,
 * until the destructor stores kStop.
 */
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
constexpr int kSpins = 1 << 13;

// state = round << 40 | count << 20 | next.
constexpr int kFieldBits = 20;
constexpr std::uint64_t kFieldMask = (std::uint64_t{1} << kFieldBits) - 1;
constexpr std::uint64_t kStop = ~std::uint64_t{0};

inline std::uint64_t count_of(std::uint64_t s) { return (s >> kFieldBits) & kFieldMask; }
inline std::uint64_t next_of(std::uint64_t s) { return s & kFieldMask; }

}  // namespace

WorkerPool::WorkerPool(int threads) {
    for (int t = 1; t < threads; ++t) workers_.emplace_back([this] { worker_loop(); });
}

WorkerPool::~WorkerPool() {
    state_.store(kStop, std::memory_order_release);
    state_.notify_all();
    for (auto &w : workers_) w.join();
}

void WorkerPool::start(std::size_t count, void *task, Trampoline call) {
    task_ = task;
    call_ = call;
    // Reset before the release store below, which also publishes task_ and call_; a later reset
    // could erase tasks already counted.
    done_.store(0, std::memory_order_relaxed);
    const std::uint64_t round = (state_.load(std::memory_order_relaxed) >> (2 * kFieldBits)) + 1;
    // Round 3 with 5 tasks starts as 3 << 40 | 5 << 20; two claims later the low field is 2.
    const std::uint64_t fresh = (round << (2 * kFieldBits)) | (std::uint64_t{count} << kFieldBits);
    state_.store(fresh, std::memory_order_release);
    state_.notify_all();
    take_tasks(fresh);
    for (int spin = 0; done_.load(std::memory_order_acquire) != count; ++spin) {
        if (spin < kSpins) cpu_relax();
        else std::this_thread::yield();
    }
}

std::uint64_t WorkerPool::take_tasks(std::uint64_t s) {
    while (s != kStop && next_of(s) < count_of(s)) {
        // Success leaves s at the old word, whose next field is the claimed index; failure reloads
        // s for another check.
        if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
            call_(task_, static_cast<std::size_t>(next_of(s)));
            // Pairs with the acquire load in start, making the task's writes visible there.
            done_.fetch_add(1, std::memory_order_release);
            s = state_.load(std::memory_order_acquire);
        }
    }
    return s;
}

void WorkerPool::worker_loop() {
    std::uint64_t seen = state_.load(std::memory_order_acquire);
    for (;;) {
        seen = take_tasks(seen);
        if (seen == kStop) return;
        std::uint64_t now = state_.load(std::memory_order_acquire);
        for (int spin = 0; now == seen && spin < kSpins; ++spin) {
            cpu_relax();
            now = state_.load(std::memory_order_acquire);
        }
        if (now == seen) {
            // Returns at once if the word already differs from seen, so an earlier notify is not
            // lost.
            state_.wait(seen, std::memory_order_acquire);
            now = state_.load(std::memory_order_acquire);
        }
        seen = now;
    }
}

}  // namespace varnolith
