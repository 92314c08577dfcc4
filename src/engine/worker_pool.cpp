/*
 * Shares numbered tasks among threads through one atomic word per thread. start fills the queues,
 * publishes the round number, works as thread 0 and then waits until done_ reaches the count. The
 * workers watch round_, and each empties its own queue before trying the others. Taking a task is
 * a compare-exchange on a word that includes the round, so a late thread fails the round test and
 * takes nothing.
 */
#include "engine/worker_pool.hpp"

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

// Queue state = round << 40 | count << 20 | next.
constexpr int kFieldBits = 20;
constexpr std::uint64_t kFieldMask = (std::uint64_t{1} << kFieldBits) - 1;
// The round gets the remaining 24 bits, so its largest value is 16777215 and kStop, with all 64
// bits set, can never equal a round.
constexpr std::uint64_t kRoundMask = (std::uint64_t{1} << (64 - 2 * kFieldBits)) - 1;
constexpr std::uint64_t kStop = ~std::uint64_t{0};

inline std::uint64_t round_of(std::uint64_t s) { return s >> (2 * kFieldBits); }
inline std::uint64_t count_of(std::uint64_t s) { return (s >> kFieldBits) & kFieldMask; }
inline std::uint64_t next_of(std::uint64_t s) { return s & kFieldMask; }

}  // namespace

WorkerPool::WorkerPool(int threads) : queues_(new Queue[static_cast<std::size_t>(threads < 1 ? 1 : threads)]) {
    // workers_ still grows while the first workers already run, so worker_loop must not call
    // threads() before it has seen a round.
    for (int t = 1; t < threads; ++t) workers_.emplace_back([this, t] { worker_loop(t); });
}

WorkerPool::~WorkerPool() {
    round_.store(kStop, std::memory_order_release);
    round_.notify_all();
    for (auto &w : workers_) w.join();
}

// next + threads() must stay within its field.
std::size_t WorkerPool::max_round() const {
    return static_cast<std::size_t>(kFieldMask) - static_cast<std::size_t>(threads());
}

void WorkerPool::start(std::size_t count, std::int64_t firstHome, void *task, Trampoline call) {
    // Plain writes are enough: the previous round's tasks are all counted in done_, and a thread
    // reads these two only after taking a task of the current round.
    task_ = task;
    call_ = call;
    done_.store(0, std::memory_order_relaxed);
    // 1 to kRoundMask; 0 is the state before the first round.
    const std::uint64_t round = round_.load(std::memory_order_relaxed) % kRoundMask + 1;
    const std::int64_t n = threads();
    // With n = 4 and firstHome = 6, thread 1 starts at (-5 % 4 + 4) % 4 = 3 and goes on to 7, 11
    // and so on. A start at or past count is an empty queue.
    for (std::int64_t t = 0; t < n; ++t) {
        // The first task whose home is t: (firstHome + i) mod n == t.
        const std::uint64_t first = static_cast<std::uint64_t>((((t - firstHome) % n) + n) % n);
        queues_[static_cast<std::size_t>(t)].state.store(
            (round << (2 * kFieldBits)) | (std::uint64_t{count} << kFieldBits) | first,
            std::memory_order_release);
    }
    round_.store(round, std::memory_order_release);
    round_.notify_all();
    take_tasks(round, 0);
    // Returning before the last task is counted would leave task_ pointing at a `part` that run
    // has already destroyed.
    for (int spin = 0; done_.load(std::memory_order_acquire) != count; ++spin) {
        if (spin < kSpins) cpu_relax();
        else std::this_thread::yield();
    }
}

bool WorkerPool::take_one(std::uint64_t round, int from) {
    std::atomic<std::uint64_t> &state = queues_[static_cast<std::size_t>(from)].state;
    const std::uint64_t step = static_cast<std::uint64_t>(threads());
    std::uint64_t s = state.load(std::memory_order_acquire);
    while (round_of(s) == round && next_of(s) < count_of(s)) {
        // A failed exchange reloads s, so both tests run again; after a success s is still the old
        // word, whose next is the index taken.
        if (state.compare_exchange_weak(s, s + step, std::memory_order_acq_rel, std::memory_order_acquire)) {
            call_(task_, static_cast<std::size_t>(next_of(s)));
            done_.fetch_add(1, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void WorkerPool::take_tasks(std::uint64_t round, int self) {
    const int n = threads();
    for (int d = 0; d < n; ++d) {
        const int from = (self + d) % n;
        while (take_one(round, from)) {
        }
    }
}

void WorkerPool::worker_loop(int self) {
    std::uint64_t seen = 0;
    for (;;) {
        std::uint64_t now = round_.load(std::memory_order_acquire);
        for (int spin = 0; now == seen && spin < kSpins; ++spin) {
            cpu_relax();
            now = round_.load(std::memory_order_acquire);
        }
        if (now == seen) {
            round_.wait(seen, std::memory_order_acquire);
            now = round_.load(std::memory_order_acquire);
        }
        if (now == kStop) return;
        if (now == seen) continue;
        take_tasks(now, self);
        seen = now;
    }
}

}  // namespace varnolith
