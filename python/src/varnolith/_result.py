"""The result of one run of `varnolith.dbf`."""

from __future__ import annotations

from typing import Any, Optional

import numpy as np


def _edge_table(names: list[str], edges: dict[str, np.ndarray]) -> Any:
    genes = np.asarray(names, dtype=object)
    frm, to, weight = genes[edges["from"]], genes[edges["to"]], edges["weight"]
    try:
        import pandas
    except ImportError:
        width = max((len(n) for n in names), default=1)
        table = np.empty(len(weight), dtype=[("from", f"U{width}"), ("to", f"U{width}"),
                                             ("weight", "f8")])
        table["from"], table["to"], table["weight"] = frm, to, weight
        return table
    return pandas.DataFrame({"from": frm, "to": to, "weight": weight})


class Result:
    """What one density filter run found.

    Every per-gene array is in the order of the input's genes ("table order").

    Attributes
    ----------
    genes : list of str
        The names of all genes, in table order.
    selected : list of str
        The names of the selected genes, in table order: those whose k-th
        neighbour distance lies strictly below the cut-off (and, with
        ``min_frequency``, chosen in at least that share of the halves).
    mask : numpy.ndarray of bool, shape (n_genes,)
        True for the selected genes.
    kth_distance : numpy.ndarray of float, shape (n_genes,)
        Each gene's distance to its k-th nearest neighbour (inf when
        undefined, as for a row with a missing value under a correlation).
    neighbours : numpy.ndarray of int, shape (n_genes, k)
        Each gene's k nearest neighbours, as row indices, nearest first.
    neighbour_distances : numpy.ndarray of float, shape (n_genes, k)
        Their distances.
    null_kth : numpy.ndarray of float, shape (simulations, n_genes)
        The simulated k-th distances, each row ascending.
    fdr_curve : numpy.ndarray of float, shape (n_genes,)
        The estimated FDR in percent at each position of the ascending
        observed k-th distances.
    q_value : numpy.ndarray of float, shape (n_genes,)
        Each gene's q-value in percent: the smallest ``fdr`` at which it
        would be selected, the largest estimate of ``fdr_curve`` up to the
        last position of its group of tied k-th distances; inf for a gene
        that no limit selects. At any ``fdr`` below the largest estimate of
        the curve (at or above it nothing is selected), the core genes are
        exactly those with ``q_value <= fdr``. With replicates, those of the
        whole table's run.
    cutoff : float
        The distance cut-off.
    fdr_at_cutoff : float
        The estimated FDR at the cut-off, in percent: the largest q-value of
        the core genes, at most ``fdr``; 0 when none is selected.
    n_conserved : int
        The scan position at which the FDR passed the limit (0 when it never did).
    core, extra : list of str
        The names of the core genes (below the cut-off on the whole table) and
        of the extra genes.
    graph : pandas.DataFrame or numpy structured array
        The neighbour graph among the selected genes, columns ``from``, ``to``
        and ``weight``, in the graph file's order; a structured array when
        pandas is not installed.
    seed : int
        The seed the run used.
    arguments : dict
        The arguments the run took, as the library resolved them: the null's
        simulations and pool, the threads and, for ``seed=0``, the clock's
        seed filled in.
    extreme_sample : numpy.ndarray of int, shape (n_genes,)
        For each gene the whole table selects, its most extreme sample (0-based
        column): the one that weighs most in its prepared row; -1 for the
        others.
    kth_without_extreme : numpy.ndarray of float, shape (n_genes,)
        That gene's k-th neighbour distance with that sample left out of every
        gene (euclidean: scaled by sqrt(m / (m - 1))); NaN for the others.
    rests_on_one_sample : numpy.ndarray of bool, shape (n_genes,)
        True where that distance is not below the cut-off: the gene's
        neighbourhood rests on one sample. When more than a third of the
        selected genes do, `dbf` warns.
    samples : list of str or None
        The samples' names, where the data had them.
    frequencies : numpy.ndarray of float or None
        Each gene's selection frequency over the halves, when ``replicates``
        was given.
    replicate_counts : numpy.ndarray of int or None
        The number of genes each half selected.
    """

    def __init__(self, genes: list[str], raw: dict[str, Any], arguments: dict[str, Any],
                 samples: Optional[list[str]] = None) -> None:
        n = len(genes)
        self.genes = genes
        self.samples = samples
        self.arguments = arguments
        self.seed: int = int(raw["seed"])
        self.cutoff: float = float(raw["cutoff"])
        self.fdr_at_cutoff: float = float(raw["fdr_at_cutoff"])
        self.n_conserved: int = int(raw["n_conserved"])
        kept = np.asarray(raw["kept"])
        self.mask = np.zeros(n, dtype=bool)
        self.mask[kept] = True
        self.selected: list[str] = [genes[i] for i in kept]
        self.core: list[str] = [genes[i] for i in raw["core"]]
        self.extra: list[str] = [genes[i] for i in raw["extra"]]
        self.kth_distance: np.ndarray = raw["kth"]
        self.neighbours: np.ndarray = raw["neighbour_index"]
        self.neighbour_distances: np.ndarray = raw["neighbour_distance"]
        self.null_kth: np.ndarray = raw["null_kth"]
        self.fdr_curve: np.ndarray = raw["fdr_curve"]
        self.q_value: np.ndarray = raw["q_value"]
        self.extreme_sample: np.ndarray = raw["extreme_sample"]
        self.kth_without_extreme: np.ndarray = raw["kth_without_extreme"]
        self.rests_on_one_sample: np.ndarray = raw["rests_on_one_sample"]
        self.graph = _edge_table(genes, raw["edges"])
        self.frequencies: Optional[np.ndarray] = raw.get("frequencies")
        self.replicate_counts: Optional[np.ndarray] = raw.get("replicate_counts")

    def gene_table(self) -> Any:
        """Every gene's values, as the tool's ``--genes`` file has them.

        Columns ``gene``, ``kth_distance``, ``q_value``, ``selected``,
        ``extreme_sample`` (the sample's name where the data had names, else
        its 1-based column; None for genes not selected),
        ``kth_without_extreme``, ``rests_on_one_sample`` (None for genes not
        selected) and, with replicates, ``frequency``. A pandas DataFrame
        indexed by gene; needs pandas.
        """
        import pandas

        chosen = self.extreme_sample >= 0
        names = self.samples
        extreme = [(names[i] if names is not None else str(i + 1)) if i >= 0 else None
                   for i in self.extreme_sample.tolist()]
        columns = {
            "kth_distance": self.kth_distance,
            "q_value": self.q_value,
            "selected": self.mask,
            "extreme_sample": pandas.array(extreme, dtype="string"),
            "kth_without_extreme": self.kth_without_extreme,
            "rests_on_one_sample": pandas.array(
                [bool(r) if c else None for r, c in zip(self.rests_on_one_sample, chosen)], dtype="boolean"),
        }
        if self.frequencies is not None:
            columns["frequency"] = self.frequencies
        return pandas.DataFrame(columns, index=pandas.Index(self.genes, name="gene"))

    @property
    def n_edges(self) -> int:
        """The number of edges of the graph (lines of the graph file)."""
        return len(self.graph)

    def __repr__(self) -> str:
        a = self.arguments
        halves = ""
        if self.replicate_counts is not None:
            counts = self.replicate_counts
            halves = (f"; {len(counts)} halves selected {counts.min()} to {counts.max()} genes"
                      if len(counts) else "")
        return (
            f"<varnolith.Result: {len(self.genes)} genes in, {len(self.selected)} selected "
            f"below the cut-off {self.cutoff:.6g}, {self.n_edges} edges; "
            f"{a['method']}, k = {a['k']}, {a['null']} null, {a['simulations']} simulations, "
            f"FDR limit {a['fdr']:g} % (estimated {self.fdr_at_cutoff:.3g} % at the cut-off), "
            f"seed {self.seed}{halves}>"
        )

    def plot(self, ax: Any = None) -> Any:
        """Draw the diagnostic figure of the run.

        The ascending observed k-th neighbour distances and the simulated ones
        against their rank (log scale), the cut-off, and the estimated FDR on
        a second axis with its limit. Needs matplotlib.

        Parameters
        ----------
        ax : matplotlib.axes.Axes, optional
            The axes to draw in; a new figure when None.

        Returns
        -------
        matplotlib.axes.Axes
            The axes of the distances; the FDR's twin axes is ``ax.right_ax``.
        """
        from ._plot import plot_result

        return plot_result(self, ax)
