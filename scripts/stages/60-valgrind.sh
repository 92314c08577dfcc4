#!/usr/bin/env bash
# One whole run of the example table under valgrind, through the library file
# as a native caller loads it: read_file, dbf_ with every report section, and
# the caller's releases. Any invalid access or leak fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
library=${VARNOLITH_LIBRARY:-build/Varnolith.so}
[ -f "$library" ] || { echo "60-valgrind: $library is missing; the plain build comes first" >&2; exit 1; }
out=build-valgrind
rm -rf "$out"
mkdir -p "$out"
cc -std=c99 -O1 -g -Wall -Wextra -Wpedantic -Werror -Iinclude tests/driver_run_table.c \
  "$library" -Wl,-rpath,"$(cd "$(dirname "$library")" && pwd)" -o "$out/driver_run_table"
# The full example: 2000 genes x 20 samples, "pearson", k 10, 5 simulations.
valgrind --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect,possible \
  --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --quiet \
  "$out/driver_run_table" examples/expression.tsv "$out/graph.txt" "$out/run" pearson 10 5 1 \
  2>"$out/valgrind.log" || { cat "$out/valgrind.log" >&2; exit 1; }
grep -E 'DBF done|conserved' "$out/valgrind.log" || true
echo "valgrind: no error, no leak"
