#!/usr/bin/env bash
# varnolith-mpi against varnolith: the same files, byte for byte, for 1 to 4
# ranks of 1 or 2 threads, over shared memory and over TCP on loopback, for
# both nulls and every measure; errors and interrupts end every rank.
#   tests/mpi/check.sh BUILD_DIR     (BUILD_DIR holds varnolith and varnolith-mpi)
set -euo pipefail
build=$(cd "$1" && pwd -P)
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/varnolith
mpi=$build/varnolith-mpi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# CI runs as root, which mpirun refuses without these.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# The ranks of one machine; no network but loopback.
export OMPI_MCA_btl_tcp_if_include=lo OMPI_MCA_oob_tcp_if_include=lo
declare -A transport=([shm]="--mca pml ob1 --mca btl self,vader" [tcp]="--mca pml ob1 --mca btl self,tcp")

python3 "$here/make_tables.py" "$work/tables"
failures=0
checked=0

# outputs DIR: the options that write every file into DIR.
outputs() {
  echo "--selected $1/selected.txt --graph $1/graph.txt --report $1/report --genes $1/genes.tsv --plot $1/plot.svg"
}

# compare NAME TABLE TRANSPORT RANKS THREADS OPTIONS...
compare() {
  local name=$1 table=$2 via=$3 ranks=$4 threads=$5; shift 5
  local ref=$work/ref/$name mine=$work/mpi/$name-$via-$ranks-$threads
  mkdir -p "$mine"
  if [ ! -d "$ref" ]; then
    mkdir -p "$ref"
    # shellcheck disable=SC2046
    "$tool" "$table" -q -t 2 $(outputs "$ref") "$@"
  fi
  # shellcheck disable=SC2046,SC2086
  mpirun --oversubscribe --bind-to none -n "$ranks" ${transport[$via]} "$mpi" "$table" -q -t "$threads" $(outputs "$mine") "$@"
  for f in "$ref"/*; do
    checked=$((checked + 1))
    if ! cmp -s "$f" "$mine/$(basename "$f")"; then
      echo "differs: $name, $via, $ranks ranks x $threads threads: $(basename "$f")" >&2
      failures=$((failures + 1))
    fi
  done
}

# MPI_CHECKS=stops skips the comparisons (when working on the paths below).
if [ "${MPI_CHECKS:-all}" = all ]; then
# Every measure and null over shared memory at 1 to 4 ranks.
for table in ties undefined planted; do
  for null in order-statistics classic; do
    for measure in pearson spearman euclidean spm spgm bicor; do
      for ranks in 1 2 3 4; do
        compare "$table-$null-$measure" "$work/tables/$table.tsv" shm "$ranks" 1 --null "$null" --method "$measure"
      done
    done
  done
done
# Two threads per rank, and TCP, on the planted table; the halves too.
for via in shm tcp; do
  for null in order-statistics classic; do
    for measure in pearson bicor; do
      for ranks in 2 3; do
        compare "planted-$null-$measure" "$work/tables/planted.tsv" "$via" "$ranks" 2 --null "$null" --method "$measure"
      done
    done
  done
  for ranks in 1 3 4; do
    compare planted-halves "$work/tables/planted.tsv" "$via" "$ranks" 1 --replicates 6 --min-frequency 0.5 \
      --frequencies /dev/null
  done
done
# The frequencies file itself (not in outputs(): only runs with halves write one).
mkdir -p "$work/freq"
"$tool" "$work/tables/planted.tsv" -q --replicates 5 --frequencies "$work/freq/one.tsv" > /dev/null
mpirun --oversubscribe -n 3 ${transport[shm]} "$mpi" "$work/tables/planted.tsv" -q --replicates 5 \
  --frequencies "$work/freq/three.tsv" > /dev/null
checked=$((checked + 1))
cmp -s "$work/freq/one.tsv" "$work/freq/three.tsv" || { echo "differs: the frequencies" >&2; failures=$((failures + 1)); }
# Standard input, compressed: rank 0 reads it.
gzip -c "$work/tables/planted.tsv" > "$work/planted.tsv.gz"
"$tool" - -q < "$work/planted.tsv.gz" > "$work/stdin-one.txt"
mpirun --oversubscribe -n 3 ${transport[shm]} "$mpi" - -q < "$work/planted.tsv.gz" > "$work/stdin-three.txt"
checked=$((checked + 1))
cmp -s "$work/stdin-one.txt" "$work/stdin-three.txt" || { echo "differs: standard input" >&2; failures=$((failures + 1)); }
echo "mpi: $checked files compared, $failures differ"
[ "$failures" -eq 0 ] || exit 1
fi

# Errors: the tool's status from mpirun, the message once.
expect_status() {  # expect_status STATUS MESSAGE_PART ARGS...
  local want=$1 part=$2; shift 2
  local got=0
  mpirun --oversubscribe -n 3 ${transport[shm]} "$mpi" "$@" > "$work/out.txt" 2> "$work/err.txt" || got=$?
  local said
  said=$(grep -c -- "$part" "$work/err.txt" || true)
  if [ "$got" -ne "$want" ] || [ "$said" -ne 1 ]; then
    echo "varnolith-mpi $*: status $got (want $want), '$part' said $said times:" >&2
    cat "$work/err.txt" >&2
    exit 1
  fi
}
expect_status 2 "Cannot read" "$work/no-such-table.tsv"
expect_status 2 "Unknown option" "$work/tables/planted.tsv" --no-such-option
touch "$work/a-file"
expect_status 1 "Cannot make the folder" "$work/tables/planted.tsv" --graph "$work/a-file/graph.txt"
expect_status 2 "must be" "$work/tables/planted.tsv" -k 5000
echo "mpi: the error paths end every rank with the tool's status"

# An interrupt: Ctrl-C on mpirun ends every rank, and no file is left.
python3 - "$work/big.tsv" <<'PY'
import random, sys
rng = random.Random(3)
with open(sys.argv[1], "w") as f:
    f.write("gene\t" + "\t".join(f"s{j}" for j in range(30)) + "\n")
    for g in range(12000):
        f.write(f"g{g}\t" + "\t".join(f"{rng.random():.4f}" for _ in range(30)) + "\n")
PY
mkdir -p "$work/stopped"
mpirun --oversubscribe -n 3 ${transport[shm]} "$mpi" "$work/big.tsv" -t 1 --null classic --simulations 400 \
  $(outputs "$work/stopped") > /dev/null 2> "$work/err.txt" &
job=$!
sleep 3
kill -0 "$job" 2> /dev/null || { echo "the run to interrupt ended before the interrupt" >&2; cat "$work/err.txt" >&2; exit 1; }
kill -INT "$job"
asked=$(date +%s.%N)
for _ in $(seq 1 100); do
  kill -0 "$job" 2> /dev/null || break
  sleep 0.1
done
if kill -0 "$job" 2> /dev/null; then
  echo "mpirun still runs 10 s after the interrupt" >&2
  kill -KILL "$job"
  exit 1
fi
status=0
wait "$job" || status=$?
if [ "$status" -eq 0 ]; then echo "an interrupted run ended with status 0" >&2; exit 1; fi
# (Through /proc: a minimal system may have no pgrep.)
for exe in /proc/[0-9]*/exe; do
  if [ "$(readlink "$exe" 2> /dev/null)" = "$mpi" ]; then echo "ranks still run after the interrupt" >&2; exit 1; fi
done
if [ -n "$(ls -A "$work/stopped")" ]; then echo "an interrupted run left files: $(ls -A "$work/stopped")" >&2; exit 1; fi
echo "mpi: an interrupt ends every rank in $(python3 -c "import sys; print(round(float(sys.argv[1]) - float(sys.argv[2]), 1))" "$(date +%s.%N)" "$asked") s (status $status) and leaves no file"
