#!/usr/bin/env python3
"""The predicted time of a run over MPI ranks, from figures measured on one
machine (docs/scaling.md says where each comes from), as a Markdown table:
1 M, 5 M and 28 M features x 100 and 500 samples on 1 to 256 nodes of 16
cores, one rank per node.

    bench/scaling_model.py [--pair-ns-100 NS] [--pair-ns-500 NS] [--efficiency E]
                           [--bandwidth GBPS] [--rest-s-per-1e5 S]
"""
import argparse
import math

K = 10


def predict(n, m, nodes, a):
    cores = 16 * nodes
    pairs = n * (n - 1) / 2
    pair_ns = a.pair_ns_100 + (a.pair_ns_500 - a.pair_ns_100) * (m - 100) / 400
    compute = pairs * pair_ns * 1e-9 / cores / (a.efficiency if nodes > 1 else 1.0)
    bw = a.bandwidth * 1e9
    comm = 0.0
    if nodes > 1:
        table = n * m * 8                                   # the rows, broadcast (pipelined)
        # each rank's part of every list (its k records, 12 bytes each, and a
        # count) to the list's block; the logs only for genes with ties
        parts = n * (K * 12 + 4)
        # each exchange of the caps: every list's distances below its cap (a
        # quarter of a list, measured) to the rank of its block, the caps back
        caps = n * (K * 8 / 4 + 8) * max(1, math.log2(n / (64 * 2 * nodes)))
        lists = n * K * 16                                  # the merged lists, gathered
        tail = 19 * n * 8                                   # the tail, gathered on every rank
        comm = (table + parts + caps + lists + tail) / bw
    rest = a.rest_s_per_1e5 * (n / 1e5) * math.log(n) / math.log(1e5)  # nulls, FDR, graph on 16 cores
    return compute + comm + rest, comm


def text(seconds):
    if seconds < 120:
        return f"{seconds:.0f} s"
    if seconds < 7200:
        return f"{seconds / 60:.0f} min"
    if seconds < 2 * 86400:
        return f"{seconds / 3600:.1f} h"
    return f"{seconds / 86400:.1f} d"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--pair-ns-100", type=float, default=7.9, help="core-ns per pair at 100 samples")
    p.add_argument("--pair-ns-500", type=float, default=25.9, help="core-ns per pair at 500 samples")
    p.add_argument("--efficiency", type=float, default=0.7, help="the ranks' pass against threads, per core")
    p.add_argument("--bandwidth", type=float, default=12.5, help="GB/s per node (100 Gb/s)")
    p.add_argument("--rest-s-per-1e5", type=float, default=1.0, help="seconds of the rest per 100000 genes")
    a = p.parse_args()
    node_counts = [1, 4, 16, 64, 256]
    print("| features x samples | " + " | ".join(f"{c} node{'s' if c > 1 else ''}" for c in node_counts) +
          " | rows per rank |")
    print("|---|" + "---|" * len(node_counts) + "---|")
    for n in (1_000_000, 5_000_000, 28_000_000):
        for m in (100, 500):
            cells = []
            for c in node_counts:
                total, comm = predict(n, m, c, a)
                cells.append(text(total) + (f" ({text(comm)} moving)" if comm > 0.05 * total else ""))
            print(f"| {n / 1e6:g} M x {m} | " + " | ".join(cells) + f" | {n * m * 8 / 1e9:.0f} GB |")


if __name__ == "__main__":
    main()
