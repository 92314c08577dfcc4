#!/usr/bin/env python3
"""Tables for the MPI checks, written to the folder given.

ties.tsv      small integers: many equal distances and tied ranks
undefined.tsv noise with missing values and constant rows
planted.tsv   modules of co-expressed genes among noise
Each has a few hundred genes, so that 4 ranks get several strips of 64 each.
"""
import math
import os
import random
import sys


def write(path, rows, nSamples):
    with open(path, "w") as f:
        f.write("gene\t" + "\t".join(f"s{j}" for j in range(nSamples)) + "\n")
        for name, values in rows:
            f.write(name + "\t" + "\t".join(values) + "\n")


def main(folder):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(17)
    m = 12
    write(os.path.join(folder, "ties.tsv"),
          [(f"t{g}", [str(rng.randint(0, 3)) for _ in range(m)]) for g in range(620)], m)
    rows = []
    for g in range(700):
        if g % 23 == 5:
            values = ["2.5"] * m
        else:
            values = [f"{rng.gauss(0, 1):.6f}" for _ in range(m)]
            if g % 17 == 3:
                values[rng.randrange(m)] = "NA"
        rows.append((f"u{g}", values))
    write(os.path.join(folder, "undefined.tsv"), rows, m)
    m = 20
    factors = [[rng.gauss(0, 1) for _ in range(m)] for _ in range(6)]
    rows = []
    for g in range(900):
        if g < 180:
            f = factors[g % 6]
            values = [f"{x + rng.gauss(0, 0.35):.6f}" for x in f]
        else:
            values = [f"{rng.gauss(0, 1):.6f}" for _ in range(m)]
        rows.append((f"p{g}", values))
    write(os.path.join(folder, "planted.tsv"), rows, m)


if __name__ == "__main__":
    main(sys.argv[1])
