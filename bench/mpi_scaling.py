#!/usr/bin/env python3
"""varnolith-mpi beside the threaded tool, in one run.

For each table (ALL and a generated 100000 x 128 table), the whole command of
the threaded tool on every core, then mpirun at R ranks x T threads for every
R x T = the machine's cores (1 x 15, 3 x 5, 5 x 3, 15 x 1 on 15 cores): best
of --repeats wall-clock seconds, the ratio to the threaded tool, the pass
time rank 0 prints, and the bytes every collective sent (the program's own
counters, printed with -vv). Every run's selection is compared with the
tool's, byte for byte.

    bench/mpi_scaling.py --build BUILD [--all ALL.tsv] [--tables all,100000x128] [--repeats 3]

BUILD holds varnolith and varnolith-mpi (cmake -DVARNOLITH_MPI=ON);
bench/make_all_table.R writes ALL.tsv.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from faiss_side_by_side import generated_rows, write_table  # noqa: E402

MPI_ENV = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")


def timed(command, out):
    started = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=MPI_ENV)
    seconds = time.perf_counter() - started
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{done.stderr}")
    return seconds, done.stderr


def pass_seconds(stderr):
    after = stderr.split("Computing distances", 1)
    m = re.search(r"Time =\s*([0-9.]+)", after[1]) if len(after) == 2 else None
    return float(m.group(1)) if m else float("nan")


def traffic(stderr):
    return {m.group(1): int(m.group(2)) for m in re.finditer(r"Sent between \d+ ranks: (.+), (\d+) bytes", stderr)}


def splits(cores):
    return [(r, cores // r) for r in range(1, cores + 1) if cores % r == 0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--all", help="ALL.tsv from bench/make_all_table.R")
    parser.add_argument("--tables", default="all,100000x128")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    tool = os.path.join(args.build, "varnolith")
    mpi = os.path.join(args.build, "varnolith-mpi")
    cores = os.cpu_count() or 1
    work = tempfile.mkdtemp(prefix="varnolith-mpi-bench-")
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print(f"{cores} cores, load average {load}; best of {args.repeats}; whole commands, seconds")
    for name in args.tables.split(","):
        if name == "all":
            if not args.all:
                print("ALL: skipped (no --all)")
                continue
            table = args.all
        else:
            genes, samples = (int(x) for x in name.split("x"))
            table = os.path.join(work, f"{name}.tsv")
            write_table(table, generated_rows(genes, samples))
        want = os.path.join(work, "want.txt")
        got = os.path.join(work, "got.txt")
        base, err = min(timed([tool, table, "-q", "-t", str(cores), "-o", want], want)[0] for _ in range(args.repeats)), None
        _, err = timed([tool, table, "-vv", "-t", str(cores), "-o", want], want)
        print(f"\n{name}: threaded tool, 1 x {cores}: {base:.2f} s (pass {pass_seconds(err):.2f} s)")
        print(f"{'ranks x threads':>16} {'seconds':>8} {'/ tool':>7} {'pass':>6}  bytes sent by all ranks")
        for ranks, threads in splits(cores):
            command = ["mpirun", "--oversubscribe", "--bind-to", "none", "-n", str(ranks), mpi, table, "-t", str(threads), "-o", got]
            best = min(timed(command[:6] + [mpi, table, "-q", "-t", str(threads), "-o", got], got)[0]
                       for _ in range(args.repeats))
            if open(got, "rb").read() != open(want, "rb").read():
                sys.exit(f"{ranks} x {threads}: the selection differs from the tool's")
            _, err = timed(command[:6] + [mpi, table, "-vv", "-t", str(threads), "-o", got], got)
            sent = traffic(err)
            total = sum(sent.values())
            detail = ", ".join(f"{k} {v / 1e6:.1f} MB" for k, v in sorted(sent.items()) if v >= 1e5)
            print(f"{ranks:>9} x {threads:<5} {best:8.2f} {best / base:7.2f} {pass_seconds(err):6.2f}  "
                  f"{total / 1e6:.1f} MB ({detail})")


if __name__ == "__main__":
    main()
