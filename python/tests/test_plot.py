"""The diagnostic figure renders to PNG with the Agg backend."""

from __future__ import annotations

import numpy as np
import pytest

import varnolith

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.image  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402


def colour_share(png, colour: str) -> float:
    pixels = matplotlib.image.imread(png)[:, :, :3]
    want = np.array(matplotlib.colors.to_rgb(colour))
    return float((np.abs(pixels - want).max(axis=2) < 0.02).mean())


@pytest.mark.parametrize("simulations", [5, 30])
def test_plot_renders(example, tmp_path, simulations):
    r = varnolith.dbf(example.values, example.genes, simulations=simulations)
    fig, given = plt.subplots()
    ax = r.plot(ax=given)
    assert ax is given and ax.get_xscale() == "log"
    fig.savefig(tmp_path / "plot.png", dpi=80)
    plt.close(fig)
    png = tmp_path / "plot.png"
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    from varnolith._plot import _CUTOFF, _FDR, _OBSERVED

    for colour in (_OBSERVED, _FDR, _CUTOFF):
        assert colour_share(png, colour) > 0.0001, colour
    # Without axes it makes its own figure.
    own = r.plot()
    assert own.figure is not fig
    plt.close(own.figure)
