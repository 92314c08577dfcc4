#!/usr/bin/env bash
# The multi-threaded engine under ThreadSanitizer: the thread-count and
# kernel tests, the order-statistic null, the halves run side by side and
# runs shared among ranks (threads of one process here), built with
# -fsanitize=thread. Any report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${VARNOLITH_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build-tsan -DVARNOLITH_WERROR=ON -DVARNOLITH_SANITIZE=thread -DVARNOLITH_CLI=OFF -DVARNOLITH_TESTS=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target test_parallel_engine test_kernels test_text_table test_order_statistic_null test_stability \
  test_rank_pass test_rank_run
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs" \
    -R '^(ParallelEngine|BlockKernels|TextTable|OrderStatisticNull|PairTail|Stability|RankPass|RankRun)\.'
