"""The graph and report files are the tool's, byte for byte, and none is
written unless asked for."""

from __future__ import annotations

import os

import numpy as np
import pytest

import varnolith
from conftest import run_tool

CASES = [
    # table fixture, dbf arguments, the same as tool options
    ("example", {}, []),
    ("example", {"method": "spearman", "k": 7, "seed": 4, "sections": ["dists", "coreList"]},
     ["--method", "spearman", "-k", "7", "--seed", "4", "--sections", "dists,coreList"]),
    ("example", {"method": "euclidean", "fdr": 10, "extra_shift": 2},
     ["--method", "euclidean", "--fdr", "10", "--extra-shift", "2"]),
    ("example", {"fdr": 0.5, "simulations": 12}, ["--fdr", "0.5", "--simulations", "12"]),
    ("example", {"null": "classic"}, ["--null", "classic"]),
    ("example", {"null": "classic", "pool": 3, "simulations": 7},
     ["--null", "classic", "--pool", "3", "--simulations", "7"]),
    ("example", {"pool": 2}, ["--pool", "2"]),
    ("example", {"replicates": 6, "min_frequency": 0.5, "seed": 3},
     ["--replicates", "6", "--min-frequency", "0.5", "--seed", "3"]),
    ("with_missing", {}, []),
    ("counts", {"log2": True}, ["--log2"]),
    ("with_missing", {"method": "spgm", "k": 5}, ["--method", "spgm", "-k", "5"]),
]


@pytest.mark.parametrize("fixture, arguments, options", CASES)
def test_files_equal_the_tools(request, tool, tmp_path, fixture, arguments, options):
    table = request.getfixturevalue(fixture)
    ours, theirs = tmp_path / "python", tmp_path / "tool"
    ours.mkdir()
    theirs.mkdir()
    result = varnolith.dbf(table.values, table.genes, graph=ours / "graph.txt",
                           report=str(ours / "run"), **arguments)
    done = run_tool(tool, table.path, "--graph", str(theirs / "graph.txt"), "--report",
                    str(theirs / "run"), *options)
    assert done.stdout.split() == result.selected
    for name in ("graph.txt", "run-dbfAll.txt"):
        assert (ours / name).read_bytes() == (theirs / name).read_bytes(), name
    # The in-memory graph is the file's.
    lines = (ours / "graph.txt").read_text().splitlines()
    assert len(lines) == result.n_edges
    assert [f"{a} {b} {w:g}" for a, b, w in result.graph.itertuples(index=False)] == lines


def test_frequencies_equal_the_tools(tool, example, tmp_path):
    result = varnolith.dbf(example.values, example.genes, replicates=8, seed=5, threads=3)
    run_tool(tool, example.path, "--replicates", "8", "--seed", "5", "--frequencies",
             str(tmp_path / "f.tsv"))
    lines = (tmp_path / "f.tsv").read_text().splitlines()
    assert lines[0] == "gene\tfrequency\tkth_distance"
    rows = [line.split("\t") for line in lines[1:]]
    assert [r[0] for r in rows] == result.genes
    np.testing.assert_array_equal([float(r[1]) for r in rows], result.frequencies)
    assert len(result.replicate_counts) == 8
    # Each half's count is the number of genes it selected.
    assert result.frequencies.sum() * 8 == pytest.approx(result.replicate_counts.sum())


def test_no_file_unless_asked(example, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    varnolith.dbf(example.values, example.genes)
    assert os.listdir(tmp_path) == []


def test_missing_folders_are_made_and_unwritable_places_refused_before_the_run(example, tmp_path):
    result = varnolith.dbf(example.values, example.genes, graph=tmp_path / "a" / "b" / "graph.txt",
                           report=tmp_path / "c" / "run")
    assert (tmp_path / "a" / "b" / "graph.txt").stat().st_size > 0
    assert (tmp_path / "c" / "run-dbfAll.txt").stat().st_size > 0
    assert result.n_edges > 0
    blocker = tmp_path / "file"
    blocker.write_text("")
    for arguments, message in [
        ({"graph": blocker / "graph.txt"}, "Cannot write the graph file to '.*file/graph.txt'"),
        ({"report": blocker / "run"}, "Cannot write the report to '.*file/run-dbfAll.txt'"),
        ({"graph": tmp_path / "a"}, "Cannot write the graph file to '.*a': it is a folder."),
    ]:
        with pytest.raises(OSError, match=message):
            varnolith.dbf(example.values, example.genes, **arguments)
