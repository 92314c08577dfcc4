"""Every kind of input gives the run the same matrix, so the same result."""

from __future__ import annotations

import warnings

import numpy as np
import pytest

import varnolith

pd = pytest.importorskip("pandas")
anndata = pytest.importorskip("anndata")
sparse = pytest.importorskip("scipy.sparse")

FAST = dict(k=6, threads=2)


def same_result(a: varnolith.Result, b: varnolith.Result) -> None:
    assert a.genes == b.genes
    assert a.selected == b.selected
    assert a.cutoff == b.cutoff
    np.testing.assert_array_equal(a.kth_distance, b.kth_distance)
    np.testing.assert_array_equal(a.neighbours, b.neighbours)
    np.testing.assert_array_equal(a.null_kth, b.null_kth)
    np.testing.assert_array_equal(a.fdr_curve, b.fdr_curve)
    assert a.graph.equals(b.graph)


def as_anndata(genes, samples, values, layer=None, make=np.asarray):
    X = make(values.T)
    if layer is None:
        return anndata.AnnData(X=X, dtype=np.float64, obs=pd.DataFrame(index=samples), var=pd.DataFrame(index=genes))
    a = anndata.AnnData(X=np.zeros_like(values.T), dtype=np.float64, obs=pd.DataFrame(index=samples),
                        var=pd.DataFrame(index=genes))
    a.layers[layer] = X
    return a


def test_every_input_kind_gives_the_numpy_result(example):
    # Zeros make the sparse forms sparse; the run sees the same numbers.
    values = np.where(example.values < 5.5, 0.0, example.values)
    genes, samples = example.genes, example.samples
    reference = varnolith.dbf(values, genes, **FAST)
    assert 0 < len(reference.selected) < len(genes)
    frame = pd.DataFrame(values, index=genes, columns=samples)
    inputs = {  # name: data, genes, layer
        "DataFrame": (frame, None, None),
        "F-ordered array": (np.asfortranarray(values), genes, None),
        "list of lists": (values.tolist(), genes, None),
        "AnnData dense": (as_anndata(genes, samples, values), None, None),
        "AnnData CSR": (as_anndata(genes, samples, values, make=sparse.csr_matrix), None, None),
        "AnnData CSC": (as_anndata(genes, samples, values, make=sparse.csc_matrix), None, None),
        "AnnData layer": (as_anndata(genes, samples, values, layer="counts",
                                     make=sparse.csr_matrix), None, "counts"),
    }
    for name, (data, names, layer) in inputs.items():
        same_result(varnolith.dbf(data, names, layer=layer, **FAST), reference)


def test_missing_values_of_each_kind_read_as_nan(with_missing):
    values, genes = with_missing.values, with_missing.genes
    reference = varnolith.dbf(values, genes, **FAST)
    undefined = np.isnan(values).any(axis=1)
    # Under a correlation a gene with a missing value has no defined distance.
    assert np.isinf(reference.kth_distance[undefined]).all()
    assert not reference.mask[undefined].any()
    frame = pd.DataFrame(values, index=genes).astype(object).where(~np.isnan(values), None)
    nullable = pd.DataFrame(values, index=genes).astype("Float64")
    assert nullable.isna().to_numpy().sum() == np.isnan(values).sum()
    for data in (frame, nullable):
        same_result(varnolith.dbf(data, **FAST), reference)
    # A stored NaN stays missing in a sparse matrix; absent entries are zeros.
    stored = as_anndata(genes, with_missing.samples, values, make=sparse.csr_matrix)
    same_result(varnolith.dbf(stored, **FAST), reference)


def test_sparse_input_with_duplicate_entries_is_summed_and_left_unchanged():
    rng = np.random.default_rng(3)
    dense = rng.normal(size=(12, 60))
    rows, cols = np.nonzero(dense)
    half = dense[rows, cols] / 2
    # Every entry stored twice, as two halves.
    X = sparse.csc_matrix((np.concatenate([half, half]), (np.concatenate([rows, rows]),
                                                         np.concatenate([cols, cols]))),
                          shape=dense.shape)
    X.has_canonical_format = False
    stored = X.data.copy()
    a = anndata.AnnData(X=X, dtype=np.float64)
    b = anndata.AnnData(X=dense, dtype=np.float64)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        same_result(varnolith.dbf(a, k=4), varnolith.dbf(b, k=4))
    np.testing.assert_array_equal(X.data, stored)


def test_a_sparse_matrix_too_large_to_densify_is_refused_before_allocating(monkeypatch):
    from varnolith import _inputs

    assert _inputs.available_memory() > 0
    monkeypatch.setattr(_inputs, "available_memory", lambda: 3 * 2**30)
    huge = anndata.AnnData(X=sparse.csr_matrix((2000, 400_000)), dtype=np.float64)
    with pytest.raises(MemoryError, match=r"400000 genes x 2000 samples needs 6\.0 GiB .* only "
                                          r"3\.0 GiB of memory is available"):
        varnolith.dbf(huge)


def test_numpy_names_default_with_a_warning_and_the_input_is_not_changed(example):
    values = example.values.copy()
    with pytest.warns(UserWarning, match="the genes are named g1 to g2000"):
        result = varnolith.dbf(values, **FAST)
    assert result.genes[:2] == ["g1", "g2"]
    np.testing.assert_array_equal(values, example.values)


def test_duplicate_names_warn_as_the_tool_does(example):
    genes = list(example.genes)
    genes[1] = genes[0]
    with pytest.warns(UserWarning, match="1 gene name.* occur more than once"):
        varnolith.dbf(example.values, genes, **FAST)
