#!/usr/bin/env python3
"""Writes expression.tsv, the example table of the command-line tool.

2000 genes x 20 samples: four groups of 25 co-expressed genes (named
groupA_01 .. groupD_25) among pure-noise genes (gene_0001 ..). Each group
follows one random profile plus a little noise of its own, so its members are
each other's nearest neighbours; noise genes have no near neighbours beyond
chance. The rows are shuffled and the seed is fixed: the same file every time.

Usage: python3 examples/make_expression.py [OUTPUT]   (default: expression.tsv
beside this script)
"""
import os
import random
import sys

GENES = 2000
SAMPLES = 20
GROUPS = "ABCD"
GROUP_SIZE = 25
NOISE_IN_GROUP = 0.5  # sd of a group member's own noise; the profile has sd 1
SEED = 20240611


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "expression.tsv")
    rng = random.Random(SEED)
    rows = []
    for group in GROUPS:
        profile = [rng.gauss(0.0, 1.0) for _ in range(SAMPLES)]
        for member in range(1, GROUP_SIZE + 1):
            level = rng.uniform(4.0, 10.0)  # genes differ in their mean expression
            values = [level + p + rng.gauss(0.0, NOISE_IN_GROUP) for p in profile]
            rows.append((f"group{group}_{member:02d}", values))
    for n in range(1, GENES - len(GROUPS) * GROUP_SIZE + 1):
        level = rng.uniform(4.0, 10.0)
        rows.append((f"gene_{n:04d}", [level + rng.gauss(0.0, 1.0) for _ in range(SAMPLES)]))
    rng.shuffle(rows)
    with open(path, "w", newline="\n") as out:
        out.write("gene\t" + "\t".join(f"S{s:02d}" for s in range(1, SAMPLES + 1)) + "\n")
        for name, values in rows:
            out.write(name + "\t" + "\t".join(f"{v:.4f}" for v in values) + "\n")


if __name__ == "__main__":
    main()
