#!/usr/bin/env bash
# varnolith-mpi, built with Open MPI, against the threaded tool: the same
# files for 1 to 4 ranks, errors and interrupts ending every rank.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${VARNOLITH_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build-mpi -DVARNOLITH_MPI=ON -DVARNOLITH_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-mpi -j "$jobs" --target varnolith_cli varnolith_mpi
tests/mpi/check.sh build-mpi
