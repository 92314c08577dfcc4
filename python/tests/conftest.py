"""Shared fixtures: the repository's example table, a copy with missing
values, and the command-line tool to compare with."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
EXAMPLE = REPOSITORY / "examples" / "expression.tsv"


def read_tsv(path: Path) -> tuple[list[str], list[str], np.ndarray]:
    """Genes, samples and values of a tab-separated table; NA is NaN."""
    lines = path.read_text().splitlines()
    samples = lines[0].split("\t")[1:]
    genes, rows = [], []
    for line in lines[1:]:
        fields = line.split("\t")
        genes.append(fields[0])
        rows.append([float("nan") if f == "NA" else float(f) for f in fields[1:]])
    return genes, samples, np.array(rows)


def write_tsv(path: Path, genes: list[str], samples: list[str], values: np.ndarray) -> None:
    with open(path, "w") as f:
        f.write("gene\t" + "\t".join(samples) + "\n")
        for g, row in zip(genes, values):
            f.write(g + "\t" + "\t".join("NA" if np.isnan(v) else repr(float(v)) for v in row) + "\n")


class Table:
    def __init__(self, path: Path) -> None:
        self.path = path
        self.genes, self.samples, self.values = read_tsv(path)


@pytest.fixture(scope="session")
def example() -> Table:
    return Table(EXAMPLE)


@pytest.fixture(scope="session")
def with_missing(tmp_path_factory: pytest.TempPathFactory, example: Table) -> Table:
    """The example with NaN in a few rows, one of them planted."""
    values = example.values.copy()
    rng = np.random.default_rng(5)
    for g in rng.choice(len(values), size=40, replace=False):
        values[g, rng.integers(values.shape[1])] = np.nan
    values[example.genes.index(next(g for g in example.genes if g.startswith("group"))), 3] = np.nan
    path = tmp_path_factory.mktemp("missing") / "missing.tsv"
    write_tsv(path, example.genes, example.samples, values)
    return Table(path)


@pytest.fixture(scope="session")
def counts(tmp_path_factory: pytest.TempPathFactory, example: Table) -> Table:
    """Whole counts that follow the example's values, for log2(x + 1)."""
    values = np.round(np.exp2(example.values))
    path = tmp_path_factory.mktemp("counts") / "counts.tsv"
    write_tsv(path, example.genes, example.samples, values)
    return Table(path)


@pytest.fixture(scope="session")
def tool() -> Path:
    """The command-line tool of the same build, named by VARNOLITH_TOOL."""
    path = os.environ.get("VARNOLITH_TOOL") or shutil.which("varnolith")
    if not path:
        pytest.skip("VARNOLITH_TOOL names no command-line tool to compare with")
    return Path(path)


def run_tool(tool: Path, table: Path, *options: str) -> subprocess.CompletedProcess:
    return subprocess.run([str(tool), str(table), "--quiet", *options], capture_output=True,
                          text=True, check=True)


def run_python(code: str) -> subprocess.CompletedProcess:
    """Runs code in a new interpreter of this environment."""
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
