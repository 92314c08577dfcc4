#!/usr/bin/python3
"""The tool's neighbour pass beside faiss's exact k nearest neighbours.

On the same rows, faiss's IndexFlatIP searches the k + 1 nearest neighbours
(itself among them) of every row, centred and unit-normalised in float32, so
that an inner product is the Pearson correlation r and 1 - r the tool's
distance; the tool runs its whole job with the null's simulations off and
reports the time of its pass with -vv. Both are timed best of N, at one thread
and at all, and each runs in a process of its own, whose peak resident memory
the kernel reports when it ends. Then faiss's k-th distances are checked
against the tool's (its --genes table) within float32's error.

Tables: ALL (12625 x 128, written by bench/make_all_table.R) and generated
ones (20000 x 20, 50000 x 128, 100000 x 128), noise genes and groups of
co-expressed genes from a fixed seed.

    /usr/bin/python3 bench/faiss_side_by_side.py --tool BUILD/varnolith \\
        [--all ALL.tsv] [--tables all,20000x20,50000x128,100000x128] [--repeats 3] [--k 10]

Prints a markdown table, then one line per table on the k-th distances.
Needs numpy and faiss (Debian's python3-numpy and python3-faiss).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np


def generated_rows(n_genes, n_samples, seed=1):
    """Noise genes, 2 x (three uniforms less 1.5) each value, and every tenth
    gene of the first thousand groups a noisy copy of one of 50 profiles."""
    rng = np.random.default_rng(seed)
    profiles = rng.uniform(-4, 4, size=(50, n_samples))
    noise = rng.uniform(size=(n_genes, n_samples, 3)).sum(axis=2) - 1.5
    rows = 2 * noise
    g = np.arange(n_genes)
    grouped = (g % 10 == 0) & (g // 10 // 50 < 20)
    rows[grouped] = profiles[(g[grouped] // 10) % 50] + 0.3 * noise[grouped]
    return rows


def write_table(path, rows):
    with open(path, "w") as out:
        out.write("id\t" + "\t".join(f"s{j}" for j in range(rows.shape[1])) + "\n")
        for i, row in enumerate(rows):
            # 17 digits: the text reads back to the same doubles in both.
            out.write(f"g{i}\t" + "\t".join(f"{v:.17g}" for v in row) + "\n")


def read_table(path):
    names, values = [], []
    with open(path) as f:
        next(f)
        for line in f:
            fields = line.rstrip("\n").split("\t")
            names.append(fields[0])
            values.append([float(v) for v in fields[1:]])
    return names, np.array(values, dtype=np.float64)


# Linux counts in a process's peak the memory of the process it was forked
# from, until its exec: a child of this script would inherit the script's
# tables. So a small Python without its site packages forks the command and
# reports the command's own peak (its floor some 10 MB, that launcher's).
LAUNCHER = """
import os, sys
pid = os.fork()
if pid == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
sys.stderr.write("\\npeak-kib=%d\\n" % usage.ru_maxrss)
sys.exit(os.waitstatus_to_exitcode(status))
"""


def run_measured(command, env=None):
    """(stdout, stderr, peak MB) of a command in its own process."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run([sys.executable, "-S", "-c", LAUNCHER] + command, stdout=out, stderr=err,
                              env=env).returncode
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read().decode(), err.read().decode()
        if code != 0:
            sys.exit(f"{command[0]} failed:\n{stderr[-2000:]}")
        stderr, _, peak = stderr.rpartition("\npeak-kib=")
        return stdout, stderr, int(peak) / 1024.0


# faiss multiplies through the system's BLAS; where Debian's OpenBLAS is
# installed beside the reference BLAS that the alternatives name, faiss is
# given it (a reference sgemm runs some thirty times slower), with the
# processor's own kernel: OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE, which this
# machine's environment may pin to an older kernel, are dropped for it alone.
OPENBLAS_DIRS = ["/usr/lib/x86_64-linux-gnu/openblas-pthread", "/usr/lib/x86_64-linux-gnu/openblas-openmp"]


def faiss_environment(threads):
    env = dict(os.environ)
    for name in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"):
        env.pop(name, None)
    env["OPENBLAS_NUM_THREADS"] = env["OMP_NUM_THREADS"] = str(threads)
    # OpenMP's threads (faiss's selection of the k best) and OpenBLAS's own
    # (the products) take turns; waiting threads that spin hold the cores
    # the others need, and on a shared machine made faiss ten times slower.
    env["OMP_WAIT_POLICY"] = "PASSIVE"
    env["OPENBLAS_THREAD_TIMEOUT"] = "4"
    for d in OPENBLAS_DIRS:
        if os.path.exists(os.path.join(d, "libblas.so.3")):
            env["LD_LIBRARY_PATH"] = d + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
            break
    return env


def openblas():
    """OpenBLAS's library if this process loaded it, else None."""
    import ctypes
    try:
        lib = ctypes.CDLL("libopenblas.so.0")
        lib.openblas_get_corename.restype = ctypes.c_char_p
        return lib
    except (OSError, AttributeError):
        return None


def blas_in_use():
    lib = openblas()
    return "OpenBLAS " + lib.openblas_get_corename().decode() if lib else "reference BLAS"


def tool_pass(tool, table, threads, k, genes):
    """The pass time the tool prints with -vv (the "Time =" after "Computing
    distances") and its peak memory."""
    _, stderr, peak = run_measured([tool, table, "-vv", "-t", str(threads), "-k", str(k), "-s", "0",
                                    "--genes", genes, "-o", os.devnull])
    seconds = None
    after = stderr.split("Computing distances", 1)
    if len(after) == 2:
        m = re.search(r"Time =\s*([0-9.]+)", after[1])
        if m:
            seconds = float(m.group(1))
    if seconds is None:
        sys.exit("no pass time in the tool's -vv output")
    return seconds, peak


def faiss_worker(npy, k, threads, repeats, out):
    """In a process of its own: the search, best of `repeats`; writes each row's
    k-th distance (1 - r, itself left out) to `out` and prints the time."""
    import faiss

    faiss.omp_set_num_threads(threads)
    x = np.load(npy)
    x = x - x.mean(axis=1, keepdims=True)
    x = (x / np.linalg.norm(x, axis=1, keepdims=True)).astype(np.float32)
    index = faiss.IndexFlatIP(x.shape[1])
    index.add(x)
    # With several threads, the products on one thread or on all, whichever
    # is faster: on few samples the selection of the k best dominates, and
    # OpenBLAS's threads only get in its way.
    lib = openblas()
    best = float("inf")
    for _ in range(repeats):
        for blas_threads in sorted({1, threads}):
            if lib:
                lib.openblas_set_num_threads(blas_threads)
            start = time.perf_counter()
            sims, ids = index.search(x, k + 1)
            best = min(best, time.perf_counter() - start)
    rows = np.arange(x.shape[0])[:, None]
    # Itself is normally first; where a copy ties with it, drop whichever
    # column holds its own index, else the last.
    own = ids == rows
    drop = np.where(own.any(axis=1), own.argmax(axis=1), k)
    keep = np.ones_like(own)
    keep[np.arange(x.shape[0]), drop] = False
    kth = 1.0 - sims[keep].reshape(x.shape[0], k)[:, k - 1].astype(np.float64)
    np.save(out, kth)
    print(json.dumps({"seconds": best, "blas": blas_in_use()}))


def faiss_search(npy, k, threads, repeats, out):
    stdout, _, peak = run_measured([sys.executable, os.path.abspath(__file__), "--faiss-worker", npy, str(k),
                                    str(threads), str(repeats), out], env=faiss_environment(threads))
    answer = json.loads(stdout.strip().splitlines()[-1])
    return answer["seconds"], peak, answer["blas"]


def faiss_version():
    out = subprocess.run([sys.executable, "-c", "import faiss; print(faiss.__version__)"], capture_output=True,
                         text=True)
    return out.stdout.strip() or "?"


def tool_kth(genes_tsv):
    kth = {}
    with open(genes_tsv) as f:
        header = next(f).rstrip("\n").split("\t")
        at = header.index("kth_distance")
        for line in f:
            fields = line.rstrip("\n").split("\t")
            kth[fields[0]] = float(fields[at]) if fields[at] != "NA" else float("nan")
    return kth


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True, help="the built varnolith program")
    parser.add_argument("--all", help="ALL as a table (Rscript bench/make_all_table.R OUT.tsv)")
    parser.add_argument("--tables", default="all,20000x20,50000x128,100000x128")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--k", type=int, default=10)
    parser.add_argument("--threads", type=int, default=os.cpu_count() or 1, help="'all' threads")
    args = parser.parse_args()

    blas = "?"
    lines = ["| table | threads | tool pass | faiss | tool/faiss | peak MB tool | peak MB faiss |",
             "| --- | ---: | ---: | ---: | ---: | ---: | ---: |"]
    checks = []
    with tempfile.TemporaryDirectory(prefix="faiss-side-") as work:
        for name in args.tables.split(","):
            if name == "all":
                if not args.all:
                    print("ALL left out: no --all table given", file=sys.stderr)
                    continue
                table = args.all
                names, rows = read_table(table)
                label = f"ALL {rows.shape[0]} x {rows.shape[1]}"
            else:
                n_genes, n_samples = (int(v) for v in name.split("x"))
                rows = generated_rows(n_genes, n_samples)
                names = [f"g{i}" for i in range(n_genes)]
                table = os.path.join(work, f"{name}.tsv")
                write_table(table, rows)
                label = f"generated {n_genes} x {n_samples}"
            npy = os.path.join(work, f"{name}.npy")
            np.save(npy, rows)
            genes = os.path.join(work, f"{name}-genes.tsv")
            kth_faiss = os.path.join(work, f"{name}-kth.npy")
            for threads in sorted({1, args.threads}):
                tool_best, tool_peak = float("inf"), 0.0
                for _ in range(args.repeats):
                    seconds, peak = tool_pass(args.tool, table, threads, args.k, genes)
                    tool_best, tool_peak = min(tool_best, seconds), max(tool_peak, peak)
                faiss_best, faiss_peak, blas = faiss_search(npy, args.k, threads, args.repeats, kth_faiss)
                ratio = tool_best / faiss_best if faiss_best > 0 else float("inf")
                lines.append(f"| {label} | {threads} | {tool_best:.2f} s | {faiss_best:.2f} s | {ratio:.2f} | "
                             f"{tool_peak:.0f} | {faiss_peak:.0f} |")
                print(lines[-1], file=sys.stderr, flush=True)
            ours = tool_kth(genes)
            theirs = np.load(kth_faiss)
            mine = np.array([ours.get(g, float("nan")) for g in names])
            both = np.isfinite(mine) & np.isfinite(theirs)
            worst = float(np.max(np.abs(mine[both] - theirs[both]))) if both.any() else float("nan")
            # float32's error in a correlation of m unit-normalised values,
            # the rounding of the rows to float32 among them.
            tolerance = (rows.shape[1] + 4) * 2.0**-23
            beyond = int(np.sum(np.abs(mine[both] - theirs[both]) > tolerance))
            checks.append(f"{label}: k-th distances of {int(both.sum())} genes, largest |tool - faiss| "
                          f"{worst:.2e} (float32 bound {tolerance:.2e}), {beyond} beyond it")
    print("\n".join(lines))
    print()
    print(f"faiss {faiss_version()} with {blas}, k = {args.k}, best of {args.repeats}; "
          f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the end")
    for c in checks:
        print(c)
    if any(not c.endswith(" 0 beyond it") for c in checks):
        sys.exit(1)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--faiss-worker":
        faiss_worker(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6])
    else:
        main()
