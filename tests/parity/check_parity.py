"""Runs the parity table (cases.tsv) through the tool, the Python package and
the R package, and fails unless, row by row, all three accept with the same
selection or all three refuse with a message that holds the row's text.

    python3 check_parity.py --tool build/varnolith [--rscript Rscript]

The Python package must be importable and the R package installed where
Rscript finds it (R_LIBS)."""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import warnings
from pathlib import Path

HERE = Path(__file__).resolve().parent

TOOL_FLAGS = {
    "method": "--method", "k": "-k", "null": "--null", "simulations": "--simulations", "pool": "--pool",
    "fdr": "--fdr", "seed": "--seed", "extraShift": "--extra-shift", "threads": "--threads",
    "replicates": "--replicates", "minFrequency": "--min-frequency", "outlierShare": "--outlier-share",
    "transpose": "--transpose",
}
PYTHON_NAMES = {"extraShift": "extra_shift", "minFrequency": "min_frequency", "outlierShare": "outlier_share"}


def cases() -> list[tuple[str, str, list[tuple[str, str]], str]]:
    rows = []
    for line in (HERE / "cases.tsv").read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        ident, table, arguments, expected = line.split("\t")
        pairs = [tuple(a.split("=", 1)) for a in arguments.split()]
        rows.append((ident, table, pairs, expected))
    return rows


def value(text: str):
    for convert in (int, float):
        try:
            return convert(text)
        except ValueError:
            pass
    return text


def run_tool(tool: str, table: str, pairs) -> tuple[str, list[str] | str]:
    command = [tool, str(HERE / table.removeprefix("file:")), "-q"]
    for name, v in pairs:
        command += [TOOL_FLAGS[name]] if name == "transpose" else [TOOL_FLAGS[name], v]
    done = subprocess.run(command, capture_output=True, encoding="utf-8")
    if done.returncode == 0:
        return "ok", done.stdout.splitlines()
    return "error", done.stderr.replace("\n", " ")


def read_table(table: str):
    import numpy as np

    lines = (HERE / table).read_text(encoding="utf-8").splitlines()[1:]
    names = [line.split("\t", 1)[0] for line in lines]
    values = np.array([[float(x) for x in line.split("\t")[1:]] for line in lines])
    return values, names


def run_python(table: str, pairs) -> tuple[str, list[str] | str]:
    import varnolith

    arguments = {PYTHON_NAMES.get(name, name): True if name == "transpose" else value(v) for name, v in pairs}
    # "file:PATH": the front end reads the file itself; otherwise it gets
    # the table's values as an array.
    if table.startswith("file:"):
        data, names = str(HERE / table.removeprefix("file:")), None
    else:
        data, names = read_table(table)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            result = varnolith.dbf(data, names, **arguments)
    except (ValueError, TypeError, RuntimeError) as e:
        return "error", str(e)
    return "ok", list(result.selected)


def run_r(rscript: str) -> dict[str, tuple[str, list[str] | str]]:
    done = subprocess.run([rscript, str(HERE / "run_r.R"), str(HERE / "cases.tsv"), str(HERE)],
                          capture_output=True, encoding="utf-8")
    if done.returncode != 0:
        sys.exit(f"the R side failed:\n{done.stderr}")
    out = {}
    for line in done.stdout.splitlines():
        fields = line.split("\t")
        out[fields[0]] = ("ok", fields[2:]) if fields[1] == "ok" else ("error", fields[2])
    return out


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--rscript", default="Rscript")
    options = parser.parse_args()
    r_side = run_r(options.rscript)
    failures = []
    for ident, table, pairs, expected in cases():
        results = {
            "tool": run_tool(options.tool, table, pairs),
            "python": run_python(table, pairs),
            "R": r_side.get(ident, ("missing", "no line from R")),
        }
        if expected == "accept":
            selections = {side: r[1] for side, r in results.items() if r[0] == "ok"}
            if len(selections) < 3:
                failures.append((ident, {s: r for s, r in results.items() if r[0] != "ok"}))
            elif any(sel != selections["tool"] for sel in selections.values()):
                failures.append((ident, selections))
            else:
                print(f"{ident}: accepted by all, {len(selections['tool'])} selected")
        else:
            text = expected.removeprefix("refuse:")
            wrong = {s: r for s, r in results.items() if r[0] != "error" or text not in r[1]}
            if wrong:
                failures.append((ident, wrong))
            else:
                print(f"{ident}: refused by all")
                for side, r in results.items():
                    print(f"  {side}: {r[1].strip()}")
    for ident, detail in failures:
        print(f"FAILED {ident}:", file=sys.stderr)
        for side, r in detail.items():
            print(f"  {side}: {r}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
