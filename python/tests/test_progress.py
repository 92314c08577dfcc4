"""progress=True draws a bar per phase with tqdm; the run is the same."""

from __future__ import annotations

import numpy as np
import pytest

import varnolith

pytest.importorskip("tqdm")


def test_bars_on_the_error_stream(example, capfd):
    quiet = varnolith.dbf(example.values, example.genes)
    capfd.readouterr()
    shown = varnolith.dbf(example.values, example.genes, progress=True)
    out, err = capfd.readouterr()
    assert out == ""
    for phase in ("Computing distances: 100%", "Computing FDR: 100%"):
        assert phase in err
    assert shown.selected == quiet.selected
    np.testing.assert_array_equal(shown.null_kth, quiet.null_kth)
