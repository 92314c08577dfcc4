#!/usr/bin/env bash
# The concurrency test under ThreadSanitizer: several runs at once through
# dbf_, and the engine's own worker threads, with any data race failing it.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build-tsan-rel
cmake -S . -B "$dir" -DVARNOLITH_TESTS=ON -DVARNOLITH_WERROR=ON -DVARNOLITH_CLI=OFF -DVARNOLITH_SANITIZE=thread \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "${VARNOLITH_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target test_concurrency
# Some kernels place memory where this compiler's ThreadSanitizer does not
# expect it; without address randomisation the layout is always one it knows.
run=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  "${run[@]}" "$dir/tests/test_concurrency"
