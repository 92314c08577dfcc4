"""Writes the parity tables: a planted table (two co-expressed modules among
noise genes), a table of two genes, and one whose names hold characters that
front ends read differently (a non-breaking space, accents, an apostrophe,
a semicolon). Fixed seed; the committed files are its output."""

import random

rng = random.Random(20261225)
SAMPLES = [f"s{j + 1}" for j in range(10)]


def planted(names):
    rows = []
    centres = [[rng.gauss(0, 1) for _ in SAMPLES] for _ in range(2)]
    for i, name in enumerate(names):
        if i < 20:
            c = centres[i // 10]
            rows.append((name, [c[j] + rng.gauss(0, 0.15) for j in range(len(SAMPLES))]))
        else:
            rows.append((name, [rng.gauss(0, 1) for _ in SAMPLES]))
    return rows


def write(path, rows):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("gene\t" + "\t".join(SAMPLES) + "\n")
        for name, values in rows:
            f.write(name + "\t" + "\t".join(f"{v:.6f}" for v in values) + "\n")


write("planted.tsv", planted([f"g{i + 1:02d}" for i in range(80)]))
write("two-genes.tsv", planted(["a", "b"])[:2])
odd = ["gene\u00a0nbsp", "Gène_ü", "o'brien", "semi;colon", "naïve-κ", "quote\"mark"]
write("odd-names.tsv", planted(odd + [f"n{i}" for i in range(len(odd), 80)]))
