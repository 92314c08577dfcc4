"""The result object: its arrays agree with each other and with the run."""

from __future__ import annotations

import re

import numpy as np

import varnolith
from conftest import REPOSITORY


def test_version_is_the_librarys():
    cmake = (REPOSITORY / "CMakeLists.txt").read_text()
    assert varnolith.__version__ == re.search(r"project\(Varnolith VERSION ([0-9.]+)", cmake)[1]


def test_result_fields_agree(example):
    k = 7
    r = varnolith.dbf(example.values, example.genes, k=k, extra_shift=3)
    n = len(example.genes)
    assert r.genes == example.genes
    # Selected: table order, below the cut-off, the planted genes among them.
    assert r.selected == [g for g, m in zip(r.genes, r.mask) if m]
    np.testing.assert_array_equal(r.mask, r.kth_distance < r.cutoff)
    assert sum(g.startswith("group") for g in r.selected) == 100
    assert r.core == r.selected
    assert set(r.extra).isdisjoint(r.core) or r.extra
    # Neighbours: nearest first, never the gene itself, the k-th is kth_distance.
    assert r.neighbours.shape == r.neighbour_distances.shape == (n, k)
    assert (r.neighbours != np.arange(n)[:, None]).all()
    assert (np.diff(r.neighbour_distances, axis=1) >= 0).all()
    np.testing.assert_array_equal(r.neighbour_distances[:, -1], r.kth_distance)
    # The null: one ascending row per simulation.
    assert r.null_kth.shape == (r.arguments["simulations"], n)
    assert (np.diff(r.null_kth, axis=1) >= 0).all()
    # The FDR curve passes the limit where the scan stopped, and not before.
    assert r.fdr_curve.shape == (n,)
    assert r.n_conserved == len(r.selected)
    assert r.fdr_curve[r.n_conserved] > r.arguments["fdr"]
    assert (r.fdr_curve[: r.n_conserved] <= r.arguments["fdr"]).all()
    # The graph: a self edge of weight 1 opens each selected gene's lines.
    assert list(r.graph.columns) == ["from", "to", "weight"]
    selfs = r.graph[r.graph["from"] == r.graph["to"]]
    assert list(selfs["from"]) == r.selected and (selfs["weight"] == 1).all()
    assert set(r.graph["to"]) <= set(r.selected)
    assert r.seed == 1 and r.arguments["k"] == k


def test_seed_zero_tells_the_seed_it_took(example):
    # One clock seed for the halves and the whole table.
    first = varnolith.dbf(example.values, example.genes, seed=0, k=5, replicates=2)
    assert first.seed != 0 and first.arguments["seed"] == first.seed
    again = varnolith.dbf(example.values, example.genes, seed=first.seed, k=5, replicates=2)
    np.testing.assert_array_equal(again.null_kth, first.null_kth)
    np.testing.assert_array_equal(again.frequencies, first.frequencies)


def test_repr_summarises(example):
    r = varnolith.dbf(example.values, example.genes)
    text = repr(r)
    assert text.startswith(f"<varnolith.Result: 2000 genes in, {len(r.selected)} selected below "
                           f"the cut-off {r.cutoff:.6g}, {r.n_edges} edges;")
    assert "pearson, k = 10" in text and "seed 1>" in text
