"""A path is read by the library's reader, as the tool reads it: every form
of a table selects what the tool selects from the same file, a file the
tool refuses is refused with the tool's words, and transpose reads a table
of samples x genes."""

from __future__ import annotations

import subprocess
import warnings
from pathlib import Path

import numpy as np
import pytest

import varnolith
from conftest import REPOSITORY, run_tool

INPUTS = REPOSITORY / "tests" / "data" / "input"

# One small table in every form the reader knows; each selects as its TSV form.
FORMS = ["formats.tsv", "formats.gct", "formats-dense.h5ad", "formats-csr.h5ad", "formats-csc.h5ad",
         "tenx", "tenx-gz"]


@pytest.mark.parametrize("name", FORMS)
def test_every_form_selects_what_the_tool_selects(tool, name):
    path = INPUTS / name
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # raw counts, where the form holds them
        result = varnolith.dbf(path, k=3)
        tsv = varnolith.dbf(str(INPUTS / "formats.tsv"), k=3)
    done = run_tool(tool, path, "-k", "3")
    assert done.returncode == 0, done.stderr
    assert result.selected == done.stdout.splitlines()
    assert result.selected == tsv.selected
    assert result.genes == tsv.genes


@pytest.mark.parametrize("name", ["soft-family.soft", "matrix.mtx", "h5ad-truncated.h5ad", "gct-wrong-dimensions.gct"])
def test_a_file_the_tool_refuses_is_refused_in_its_words(tool, name):
    done = subprocess.run([str(tool), str(INPUTS / name), "--quiet"], capture_output=True, encoding="utf-8")
    assert done.returncode != 0
    with pytest.raises(ValueError) as refused:
        varnolith.dbf(INPUTS / name)
    first = str(refused.value).splitlines()[0]
    assert first and first in done.stderr


def test_a_missing_file_is_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        varnolith.dbf(tmp_path / "absent.tsv")


def test_transpose_reads_samples_by_genes_in_files_arrays_and_frames(tmp_path):
    pandas = pytest.importorskip("pandas")
    frame = pandas.read_csv(INPUTS / "formats.tsv", sep="\t", index_col=0, float_precision="round_trip")
    plain = varnolith.dbf(frame, k=3)
    flipped = frame.T
    flipped.to_csv(tmp_path / "cells.tsv", sep="\t", index_label="sample")
    for data, genes in ((flipped, None), (tmp_path / "cells.tsv", None),
                        (flipped.to_numpy(), list(frame.index))):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            result = varnolith.dbf(data, genes, k=3, transpose=True)
        assert result.selected == plain.selected
        np.testing.assert_array_equal(result.kth_distance, plain.kth_distance)


def test_file_options_need_a_path():
    with pytest.raises(ValueError, match="for a table file"):
        varnolith.dbf(np.zeros((5, 3)), [f"g{i}" for i in range(5)], sep="comma")


def test_frames_pass_the_checks_of_files(example):
    """An all-missing sample is left out with a warning, as the tool leaves
    it out of a file; an infinite value is refused; a wide table is warned
    about as perhaps transposed."""
    values = example.values.copy()
    failed = np.hstack([values[:, :3], np.full((values.shape[0], 1), np.nan), values[:, 3:]])
    with pytest.warns(UserWarning, match="holds no value.*left out"):
        result = varnolith.dbf(failed, example.genes, k=5)
    plain = varnolith.dbf(values, example.genes, k=5)
    assert result.selected == plain.selected
    np.testing.assert_array_equal(result.kth_distance, plain.kth_distance)
    spoiled = values.copy()
    spoiled[4, 2] = np.inf
    with pytest.raises(ValueError, match="holds 1 infinite value, the first inf of gene"):
        varnolith.dbf(spoiled, example.genes)
    with pytest.warns(UserWarning, match="may be transposed.*transpose=True"):
        varnolith.dbf(values[:4], example.genes[:4], method="euclidean", k=1)
