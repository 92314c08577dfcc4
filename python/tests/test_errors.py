"""Bad arguments raise TypeError (Python's types) or ValueError with the
core's message, as the tool and the R package word it: the argument, its
value and what it allows."""

from __future__ import annotations

import numpy as np
import pytest

import varnolith

pd = pytest.importorskip("pandas")

X = np.random.default_rng(2).normal(size=(30, 6))
GENES = [f"gene{i}" for i in range(30)]

CASES = [
    # arguments, exception, message
    ({"method": "cosine"}, ValueError,
     "Argument method is 'cosine'; it must be one of pearson, spearman, euclidean, spm, spgm, bicor."),
    ({"k": 0}, ValueError, "Argument k is 0; it must be at least 1 (and below the number of genes)."),
    ({"k": 30}, ValueError, "Argument k is 30; it must be from 1 to 29"),
    ({"simulations": -1}, ValueError, "Argument simulations is -1; it must be at least 0."),
    ({"pool": 0}, ValueError,
     "Argument pool is 0; it must be from 1 to 16383 (units of 131072 distances, or all)."),
    ({"null": "classic", "pool": "all"}, ValueError,
     "Argument pool='all' needs null='order-statistics'; the classic null draws from a pool of "
     "1 to 16383 units."),
    ({"pool": "some"}, TypeError, "Argument pool is 'some'; it must be a whole number or 'all'."),
    ({"replicates": -1}, ValueError, "Argument replicates is -1; it must be from 0 to 10000."),
    ({"replicates": 20000}, ValueError, "Argument replicates is 20000; it must be from 0 to 10000."),
    ({"replicates": 4, "min_frequency": 1.5}, ValueError,
     "Argument min_frequency is 1.5; it must be from 0 to 1 (a share of the halves)."),
    ({"min_frequency": 0.5}, ValueError, "Argument min_frequency needs replicates=N."),
    ({"min_frequency": "half", "replicates": 2}, TypeError, "Argument min_frequency is 'half'"),
    ({"extra_shift": 10}, ValueError, "Argument extra_shift is 10; it must be from 0 to 9"),
    ({"threads": 0}, ValueError, "Argument threads is 0; it must be from 1 to 1024."),
    ({"threads": 1025}, ValueError, "Argument threads is 1025; it must be from 1 to 1024."),
    ({"fdr": 100.5}, ValueError, "Argument fdr is 100.5; it must be from 0 to 100 (a percentage)."),
    ({"fdr": 101}, ValueError, "Argument fdr is 101; it must be from 0 to 100 (a percentage)."),
    ({"fdr": -0.5}, ValueError, "Argument fdr is -0.5; it must be from 0 to 100"),
    ({"fdr": float("nan")}, ValueError, "Argument fdr is nan; it must be from 0 to 100"),
    ({"seed": -1}, ValueError,
     "Argument seed is -1; it must be from 0 to 2147483647 (0 takes the seed from the clock)."),
    ({"seed": 2**40}, ValueError, "Argument seed is 1099511627776; it must be from 0 to 2147483647"),
    ({"k": 2**40}, ValueError, "Argument k is 1099511627776; it must fit in 32 bits."),
    ({"null": "exact"}, ValueError,
     "Argument null is 'exact'; it must be order-statistics or classic."),
    ({"sections": ["dists"]}, ValueError, "Argument sections needs report=PREFIX."),
    ({"report": "r", "sections": []}, ValueError, "Argument sections names no section;"),
    ({"report": "r", "sections": "dists,knn"}, ValueError,
     "Argument sections names 'knn', which is no report section; the sections are coreList,"),
    ({"graph": ""}, ValueError, "Argument graph is an empty path"),
    ({"inplace": True}, ValueError, "Argument inplace is True, but only an AnnData object is annotated in place."),
    ({"layer": "counts"}, ValueError, "Argument layer is 'counts', but only an AnnData object has layers."),
    ({"k": 2.5}, TypeError, "Argument k is 2.5; it must be a whole number."),
    ({"k": True}, TypeError, "Argument k is True; it must be a whole number."),
    ({"method": 1}, TypeError, "Argument method is 1; it must be a string."),
    ({"fdr": "5"}, TypeError, "Argument fdr is '5'; it must be a number."),
    ({"seed": None}, TypeError, "Argument seed is None; it must be a whole number."),
    ({"graph": 3}, TypeError, "Argument graph is 3; it must be a path."),
    ({"sections": 3, "report": "r"}, TypeError, "Argument sections is 3; it must be a list"),
    ({"log2": 1}, TypeError, "Argument log2 is 1; it must be True or False."),
    ({"progress": "yes"}, TypeError, "Argument progress is 'yes'; it must be True or False."),
]


@pytest.mark.parametrize("arguments, error, message", CASES)
def test_bad_arguments(arguments, error, message, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    # Not even the folder of an output is made before the checks pass.
    arguments = {"graph": tmp_path / "out" / "graph.txt", **arguments}
    with pytest.raises(error) as raised:
        varnolith.dbf(X, GENES, **arguments)
    assert str(raised.value).startswith(message)
    assert list(tmp_path.iterdir()) == []


DATA_CASES = [
    # data, genes, more arguments, exception, message
    (X[0], GENES, {}, ValueError,
     "The array has 1 dimension(s); it must be a matrix of genes x samples."),
    (X, GENES[:3], {}, ValueError, "There are 3 gene names for the 30 rows of the array."),
    (X, "gene", {}, TypeError, "genes must be a sequence of names"),
    (X.astype(str), GENES, {}, TypeError, "The array holds values of type <U"),
    (X[:, :2], GENES, {}, ValueError,
     "The data holds 2 sample columns; method pearson needs at least 3 (with 2 samples every "
     "correlation is 1 or -1)."),
    (X[:, :5], GENES, {"replicates": 2}, ValueError,
     "Argument replicates runs on halves of 2 samples; method pearson needs at least 3"),
    (X[:1], GENES[:1], {}, ValueError, "The data holds 1 gene; at least 2 are needed."),
    (X, ["a b"] + GENES[1:], {}, ValueError, "1 gene name(s) are empty or hold white space"),
    (X, GENES[:3] + ["", "c\td"] + GENES[5:], {}, ValueError,
     "2 gene name(s) are empty or hold white space or NUL (the first is '')"),
    (X, ["a\0b"] + GENES[1:], {}, ValueError,
     "1 gene name(s) are empty or hold white space or NUL (the first is 'a\\x00b')"),
    # What needs no table is refused before the data is read.
    ({"a": 1}, None, {"fdr": 101}, ValueError, "Argument fdr is 101;"),
    ({"a": 1}, None, {}, TypeError, "data is a builtins.dict; it must be a path, a numpy array"),
    (pd.DataFrame({"a": ["x"] * 30}, index=GENES), None, {}, TypeError,
     "The data frame holds values"),
    (pd.DataFrame(X, index=GENES), GENES, {}, ValueError,
     "Argument genes is given, but a data frame's genes are its index"),
]


@pytest.mark.parametrize("data, genes, arguments, error, message", DATA_CASES)
def test_bad_data(data, genes, arguments, error, message):
    with pytest.raises(error) as raised:
        varnolith.dbf(data, genes, **arguments)
    assert str(raised.value).startswith(message)


def test_log2_refuses_values_at_or_below_minus_one():
    low = int((X <= -1).sum())
    assert 0 < low < X.size
    with pytest.raises(ValueError, match=rf"^Argument log2 reads log2\(x \+ 1\), but the data "
                                         rf"holds {low} values at or below -1\.$"):
        varnolith.dbf(X, GENES, log2=True)
    # The caller's array is untouched.
    assert (X <= -1).sum() == low
