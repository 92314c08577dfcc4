#!/usr/bin/env bash
# The whole suite built by clang: the golden runs and every other output must
# come out byte for byte as with g++, since no result may depend on the build.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v clang++ >/dev/null; then
  echo "15-clang: clang++ is missing; scripts/setup --test installs clang" >&2
  exit 1
fi
jobs=${VARNOLITH_JOBS:-$(nproc 2>/dev/null || echo 2)}
CC=clang CXX=clang++ cmake -S . -B build-clang -DVARNOLITH_TESTS=ON -DVARNOLITH_WERROR=ON >/dev/null
cmake --build build-clang -j "$jobs" >/dev/null
ctest --test-dir build-clang --output-on-failure -j "$jobs"
