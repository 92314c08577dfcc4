"""AnnData objects are annotated in place, as scanpy's gene selections do."""

from __future__ import annotations

import numpy as np
import pytest

import varnolith

anndata = pytest.importorskip("anndata")
pd = pytest.importorskip("pandas")


@pytest.fixture()
def adata(example):
    return anndata.AnnData(X=example.values.T.copy(), dtype=np.float64, obs=pd.DataFrame(index=example.samples),
                           var=pd.DataFrame(index=example.genes))


def test_annotations(adata, tmp_path):
    result = varnolith.dbf(adata, k=8, fdr=2.0, seed=3)
    var = adata.var
    assert var["varnolith_selected"].dtype == bool
    np.testing.assert_array_equal(var["varnolith_selected"].to_numpy(), result.mask)
    assert list(var.index[var["varnolith_selected"]]) == result.selected
    np.testing.assert_array_equal(var["varnolith_kth_distance"].to_numpy(), result.kth_distance)
    np.testing.assert_array_equal(var["varnolith_qvalue"].to_numpy(), result.q_value)
    assert (var["varnolith_qvalue"][var["varnolith_selected"]] <= 2.0).all()
    uns = adata.uns["varnolith"]
    assert uns["cutoff"] == result.cutoff
    assert uns["fdr_at_cutoff"] == result.fdr_at_cutoff <= 2.0
    assert uns["seed"] == 3
    assert uns["n_selected"] == len(result.selected) > 0
    assert uns["arguments"]["k"] == 8 and uns["arguments"]["fdr"] == 2.0
    assert uns["arguments"]["method"] == "pearson"
    # The annotations survive a round trip through an .h5ad file.
    adata.write_h5ad(tmp_path / "a.h5ad")
    back = anndata.read_h5ad(tmp_path / "a.h5ad")
    assert back.uns["varnolith"]["n_selected"] == uns["n_selected"]
    np.testing.assert_array_equal(back.var["varnolith_selected"], result.mask)
    np.testing.assert_array_equal(back.var["varnolith_qvalue"], result.q_value)


def test_not_inplace_leaves_the_object_alone(adata):
    before = adata.copy()
    result = varnolith.dbf(adata, inplace=False)
    assert list(adata.var.columns) == [] and "varnolith" not in adata.uns
    np.testing.assert_array_equal(adata.X, before.X)
    assert len(result.selected) > 0


def test_replicates_add_the_frequencies_and_filter_the_selection(adata):
    result = varnolith.dbf(adata, replicates=6, min_frequency=0.9)
    np.testing.assert_array_equal(adata.var["varnolith_frequency"], result.frequencies)
    kept = adata.var["varnolith_selected"]
    assert kept.sum() == len(result.selected) <= len(result.core)
    assert (adata.var["varnolith_frequency"][kept] >= 0.9).all()
    assert adata.uns["varnolith"]["arguments"]["min_frequency"] == 0.9


def test_a_second_run_replaces_the_annotations(adata):
    varnolith.dbf(adata, k=5, replicates=2)
    second = varnolith.dbf(adata, k=12)
    assert "varnolith_frequency" not in adata.var
    assert adata.uns["varnolith"]["arguments"]["k"] == 12
    np.testing.assert_array_equal(adata.var["varnolith_selected"], second.mask)
