"""The diagnostic figure of a run, drawn with matplotlib."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import numpy as np

if TYPE_CHECKING:
    from ._result import Result

_OBSERVED = "#1f4e9c"
_NULL = "#9a9a9a"
_CUTOFF = "#c0392b"
_FDR = "#2e8b57"
# With more simulations than this, the null is drawn as its median and band.
_MAX_CURVES = 10


def plot_result(result: "Result", ax: Any = None) -> Any:
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        raise ImportError(
            "Result.plot needs matplotlib; install it (Debian: python3-matplotlib)."
        ) from None
    if ax is None:
        _, ax = plt.subplots(figsize=(8, 5))
    observed = np.sort(result.kth_distance)
    ranks = np.arange(1, len(observed) + 1)
    nulls = result.null_kth
    if len(nulls) > _MAX_CURVES:
        low, mid, high = np.nanpercentile(nulls, [5, 50, 95], axis=0)
        ax.fill_between(ranks, low, high, color=_NULL, alpha=0.3, linewidth=0,
                        label="null, 5-95 %")
        ax.plot(ranks, mid, color=_NULL, linewidth=1, label="null, median")
    else:
        for i, null in enumerate(nulls):
            ax.plot(ranks, null, color=_NULL, linewidth=0.8,
                    label="null k-th distances" if i == 0 else None)
    ax.plot(ranks, observed, color=_OBSERVED, linewidth=1.5, label="observed k-th distances")
    if result.n_conserved > 0:
        ax.axhline(result.cutoff, color=_CUTOFF, linestyle="--", linewidth=1,
                   label=f"cut-off {result.cutoff:.4g}")
        ax.axvline(result.n_conserved, color=_CUTOFF, linestyle=":", linewidth=1)
    ax.set_xscale("log")
    ax.set_xlabel("rank")
    ax.set_ylabel("k-th neighbour distance")
    a = result.arguments
    ax.set_title(
        f"{a['method']}, k = {a['k']}, {a['null']} null, {a['simulations']} simulations: "
        f"{len(result.selected)} of {len(result.genes)} genes selected",
        fontsize="medium",
    )

    right = ax.twinx()
    right.plot(ranks, result.fdr_curve, color=_FDR, linewidth=1, label="estimated FDR")
    right.axhline(a["fdr"], color=_FDR, linestyle="--", linewidth=0.8,
                  label=f"FDR limit {a['fdr']:g} %")
    right.set_ylabel("estimated FDR (%)", color=_FDR)
    finite = result.fdr_curve[np.isfinite(result.fdr_curve)]
    top = max(4 * a["fdr"], 10.0)
    if result.n_conserved < len(finite):
        top = max(top, float(finite[result.n_conserved]))
    right.set_ylim(0, top)
    handles, labels = ax.get_legend_handles_labels()
    more_handles, more_labels = right.get_legend_handles_labels()
    ax.legend(handles + more_handles, labels + more_labels, loc="upper left", fontsize="small")
    ax.right_ax = right
    return ax
