"""The q-values: the selection at every limit, the estimate at the cut-off,
and the same values as the tool's --genes file."""

from __future__ import annotations

import numpy as np
import pytest

import varnolith
from conftest import run_tool

LIMITS = [0.5, 1, 2, 5, 10, 20]


def largest_estimate(result: varnolith.Result) -> float:
    curve = result.fdr_curve
    return float(np.max(curve[~np.isnan(curve)])) if (~np.isnan(curve)).any() else -np.inf


@pytest.mark.parametrize("arguments", [{}, {"method": "spearman", "k": 6}, {"null": "classic"}],
                         ids=["defaults", "spearman", "classic"])
def test_q_values_give_the_selection_at_every_limit(example, arguments):
    first = None
    for fdr in LIMITS:
        r = varnolith.dbf(example.values, example.genes, fdr=fdr, **arguments)
        assert r.q_value.shape == (len(example.genes),)
        if first is None:
            first = r.q_value
        # One curve whatever the limit: the same q-values.
        np.testing.assert_array_equal(r.q_value, first)
        assert fdr < largest_estimate(r)
        np.testing.assert_array_equal(r.mask, r.q_value <= fdr)
        assert r.selected == [g for g, q in zip(r.genes, r.q_value) if q <= fdr]
        assert r.fdr_at_cutoff == (r.q_value[r.mask].max() if r.mask.any() else 0)
        assert r.fdr_at_cutoff <= fdr
        # The estimate at the cut-off is the curve's largest value below the cut-off.
        below = r.fdr_curve[: len(r.core)]
        assert r.fdr_at_cutoff == (below.max() if len(below) else 0)
        if r.selected:
            # At exactly the estimate the same genes; just below it, fewer.
            same = varnolith.dbf(example.values, example.genes, fdr=r.fdr_at_cutoff, **arguments)
            assert same.selected == r.selected
            fewer = varnolith.dbf(example.values, example.genes,
                                  fdr=float(np.nextafter(r.fdr_at_cutoff, -np.inf)), **arguments)
            assert len(fewer.selected) < len(r.selected)
    assert np.isinf(first).any() and (first <= 5).sum() > 50


def test_no_simulation_selects_nothing_at_any_limit(example):
    r = varnolith.dbf(example.values, example.genes, simulations=0, fdr=100)
    assert np.isposinf(r.q_value).all()
    assert r.selected == [] and r.fdr_at_cutoff == 0
    assert "estimated 0 % at the cut-off" in repr(r)


def test_with_replicates_the_q_values_are_the_whole_tables(example):
    whole = varnolith.dbf(example.values, example.genes, k=6)
    halves = varnolith.dbf(example.values, example.genes, k=6, replicates=4, min_frequency=1)
    np.testing.assert_array_equal(halves.q_value, whole.q_value)
    assert halves.fdr_at_cutoff == whole.fdr_at_cutoff
    # The selection keeps the frequent genes among those the q-values give.
    np.testing.assert_array_equal(halves.mask, (whole.q_value <= 5) & (halves.frequencies >= 1))


def read_genes(path) -> tuple[list[str], list[list[str]]]:
    lines = path.read_text().splitlines()
    return lines[0].split("\t"), [line.split("\t") for line in lines[1:]]


CASES = [
    # table fixture, dbf arguments, the same as tool options
    ("example", {}, []),
    ("example", {"method": "spearman", "k": 7, "seed": 4, "fdr": 2},
     ["--method", "spearman", "-k", "7", "--seed", "4", "--fdr", "2"]),
    ("example", {"null": "classic", "fdr": 10}, ["--null", "classic", "--fdr", "10"]),
    ("example", {"replicates": 6, "min_frequency": 0.5, "seed": 3},
     ["--replicates", "6", "--min-frequency", "0.5", "--seed", "3"]),
    ("with_missing", {"method": "euclidean", "k": 5}, ["--method", "euclidean", "-k", "5"]),
    ("example", {"simulations": 0}, ["--simulations", "0"]),
    ("example", {"method": "bicor", "k": 6}, ["--method", "bicor", "-k", "6"]),
]


@pytest.mark.parametrize("fixture, arguments, options", CASES)
def test_q_values_equal_the_tools(request, tool, tmp_path, fixture, arguments, options):
    table = request.getfixturevalue(fixture)
    result = varnolith.dbf(table.values, table.genes, **arguments)
    run_tool(tool, table.path, "--genes", str(tmp_path / "genes.tsv"), *options)
    header, rows = read_genes(tmp_path / "genes.tsv")
    replicates = "replicates" in arguments
    assert header == ["gene", "kth_distance", "q_value", "selected", "extreme_sample", "kth_without_extreme",
                      "rests_on_one_sample"] + (["frequency"] if replicates else [])
    assert [r[0] for r in rows] == result.genes
    # The file's numbers read back as the very doubles of the run.
    np.testing.assert_array_equal([float(r[1]) for r in rows], result.kth_distance)
    np.testing.assert_array_equal([float(r[2]) for r in rows], result.q_value)
    np.testing.assert_array_equal([r[3] == "1" for r in rows], result.mask)
    assert {r[3] for r in rows} <= {"0", "1"}
    # The single-sample support is the tool's.
    genes = result.gene_table()
    assert [table.samples[i] if i >= 0 else "NA" for i in result.extreme_sample] == [r[4] for r in rows]
    np.testing.assert_array_equal(result.kth_without_extreme,
                                  [float(r[5]) if r[5] != "NA" else np.nan for r in rows])
    np.testing.assert_array_equal(result.rests_on_one_sample, [r[6] == "1" for r in rows])
    assert list(genes.columns[:6]) == header[1:7]
    np.testing.assert_array_equal(genes["kth_without_extreme"].to_numpy(), result.kth_without_extreme)
    if replicates:
        np.testing.assert_array_equal([float(r[7]) for r in rows], result.frequencies)
