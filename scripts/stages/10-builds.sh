#!/usr/bin/env bash
# Builds as packagers and users make them, warnings as errors:
# - g++ Release with -O3 -Wshadow, everything (the optimiser warns of other
#   things than in the plain build);
# - clang Release with the same flags, the library and the tool;
# - the library alone, with GoogleTest and the optional libraries (HDF5,
#   libdeflate) made unfindable: it needs none of them.
# Builds only; the other stages run the tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${VARNOLITH_JOBS:-$(nproc 2>/dev/null || echo 2)}
flags="-O3 -Wshadow"

configure_and_build() {  # DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" --no-warn-unused-cli -DVARNOLITH_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
}

configure_and_build build-release-gcc -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
echo "g++ Release $flags, everything: no warning"

if ! command -v clang++ >/dev/null; then
  echo "10-builds: clang++ is missing; scripts/setup --test installs clang" >&2
  exit 1
fi
configure_and_build build-release-clang -DCMAKE_BUILD_TYPE=Release -DVARNOLITH_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
echo "clang Release $flags, library and tool: no warning"

configure_and_build build-library-only -DVARNOLITH_TESTS=OFF -DVARNOLITH_CLI=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_HDF5=ON -DVARNOLITH_HDF5=OFF \
  -DVARNOLITH_LIBDEFLATE=OFF
[ -f build-library-only/Varnolith.so ] || { echo "10-builds: no Varnolith.so" >&2; exit 1; }
echo "the library alone: built without GoogleTest, HDF5 or libdeflate"
