"""The core's rules where they stop refusing: the edges of the ranges run,
raw counts give the tool's warning, and a name may hold any character but
ASCII white space."""

from __future__ import annotations

import warnings

import numpy as np
import pytest

import varnolith

X = np.random.default_rng(2).normal(size=(30, 6))
GENES = [f"gene{i}" for i in range(30)]


@pytest.mark.parametrize("rows, arguments", [
    (30, {"simulations": 0}),
    (2, {"k": 1}),  # the fewest genes, under the default null
    (30, {"fdr": 100, "seed": 2**31 - 1, "extra_shift": 9, "threads": 1}),
    (30, {"fdr": 0, "null": "classic", "pool": 16383, "simulations": 1}),
])
def test_the_edges_of_the_ranges_run(rows, arguments):
    r = varnolith.dbf(X[:rows], GENES[:rows], **arguments)
    assert r.genes == GENES[:rows]
    for name, value in arguments.items():
        assert r.arguments[name] == value, name
    assert r.null_kth.shape == (r.arguments["simulations"], rows)
    assert r.seed == r.arguments["seed"]


@pytest.mark.parametrize("null", ["order-statistics", "classic"])
def test_the_arguments_tell_the_nulls_defaults_that_ran(null):
    r = varnolith.dbf(X, GENES, null=null)
    defaults = varnolith._varnolith.DEFAULTS["nulls"][null]
    assert r.arguments["null"] == null
    assert r.arguments["simulations"] == defaults["simulations"] == len(r.null_kth)
    assert r.arguments["pool"] == defaults["pool"]
    assert 1 <= r.arguments["threads"] <= varnolith._varnolith.LIMITS["max_threads"]


def counts(largest: float) -> np.ndarray:
    values = np.random.default_rng(4).integers(0, 50, size=(30, 6)).astype(float)
    values[3, 2] = largest
    return values


RAW = "looks like raw counts"
COUNT_CASES = [
    # values, log2, warned
    (counts(1000), False, True),
    (counts(1000).astype(np.int32), False, True),
    (np.where(np.eye(30, 6) > 0, np.nan, counts(5000)), False, True),  # missing values aside
    (counts(999), False, False),
    (counts(1000) + 0.5, False, False),
    (np.where(np.eye(30, 6) > 0, -1.0, counts(5000)), False, False),
    (counts(5000), True, False),
    (X, False, False),
]


@pytest.mark.parametrize("values, log2, warned", COUNT_CASES)
def test_raw_counts_warn_and_point_to_log2(values, log2, warned):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        varnolith.dbf(values, GENES, k=5, simulations=5, log2=log2)
    raw = [w for w in caught if RAW in str(w.message)]
    if not warned:
        assert raw == []
        return
    assert len(raw) == 1 and raw[0].category is UserWarning
    largest = np.nanmax(values)
    assert str(raw[0].message) == (f"The data looks like raw counts: every value is a whole number, the "
                       f"largest {largest:.0f}. Distances between raw counts follow the largest "
                       f"genes; log2=True reads the values as log2(x + 1).")
    # Said where dbf was called, not inside the package.
    assert raw[0].filename == __file__


@pytest.mark.parametrize("name", ["a\u00a0b", "a\u2009b", "gène\u3000x", "a\x1cb"])
def test_names_with_other_than_ascii_white_space_are_kept(example, tmp_path, name):
    genes = list(example.genes)
    planted = next(i for i, g in enumerate(genes) if g.startswith("group"))
    genes[planted] = name
    r = varnolith.dbf(example.values, genes, graph=tmp_path / "graph.txt")
    assert name in r.selected
    # Split at line breaks only: str.splitlines would split at \x1c too.
    lines = (tmp_path / "graph.txt").read_bytes().decode("utf-8").split("\n")[:-1]
    assert f"{name} {name} 1" in lines
    assert {line.split(" ")[0] for line in lines} == set(r.selected)
