"""`varnolith.dbf`: one density filter run from Python."""

from __future__ import annotations

import numbers
import os
import warnings
from typing import Any, Optional, Sequence, Union

import numpy as np

from . import _defaults, _varnolith
from ._inputs import read_input
from ._progress import progress_hook
from ._result import Result

PathLike = Union[str, "os.PathLike[str]"]


def _integer(name: str, value: Any, *, optional: bool = False, bits: int = 32) -> Optional[int]:
    """A whole number that the core's types can hold; its range is the core's to check."""
    if value is None and optional:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"Argument {name} is {value!r}; it must be a whole number.")
    if not -(2 ** (bits - 1)) <= value < 2 ** (bits - 1):
        raise ValueError(f"Argument {name} is {value}; it must fit in {bits} bits.")
    return int(value)


def _pool(value: Any) -> Union[int, str, None]:
    if isinstance(value, str):
        if value == "all":
            return value
        raise TypeError(f"Argument pool is {value!r}; it must be a whole number or 'all'.")
    return _integer("pool", value, optional=True)


def _real(name: str, value: Any, *, optional: bool = False) -> Optional[float]:
    if value is None and optional:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"Argument {name} is {value!r}; it must be a number.")
    return float(value)


def _text(name: str, value: Any) -> str:
    if not isinstance(value, str):
        raise TypeError(f"Argument {name} is {value!r}; it must be a string.")
    return value


def _path(name: str, value: Any) -> Optional[str]:
    if value is None:
        return None
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"Argument {name} is {value!r}; it must be a path.")
    path = os.fspath(value)
    if not path:
        raise ValueError(f"Argument {name} is an empty path; leave it out for no file.")
    return path


def _prepare_output(what: str, path: Optional[str]) -> None:
    """Makes the missing folders of an output, as the tool does, and says
    before the run (not after it) when the file cannot be written there."""
    if not path:
        return
    folder = os.path.dirname(os.path.abspath(path))
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as e:
        raise OSError(f"Cannot write {what} to '{path}': {e.strerror}.") from None
    if os.path.isdir(path):
        raise OSError(f"Cannot write {what} to '{path}': it is a folder.")
    if not os.access(folder, os.W_OK | os.X_OK):
        raise OSError(f"Cannot write {what} to '{path}': the folder is not writable.")


def _sections(value: Any) -> Optional[str]:
    """The sections as the core reads them, one comma-separated string; which
    names are sections, and that they need a report, is the core's to say."""
    if value is None:
        return None
    names = value.split(",") if isinstance(value, str) else value
    if not isinstance(names, (list, tuple)) or not all(isinstance(n, str) for n in names):
        raise TypeError(
            f"Argument sections is {value!r}; it must be a list of section names or one "
            f"comma-separated string."
        )
    return ",".join(n.strip() for n in names)


def _warn_if_raw_counts(values: np.ndarray) -> None:
    largest = _varnolith.raw_counts_largest(values)
    if largest is not None:
        warnings.warn(
            f"The data looks like raw counts: every value is a whole number, the largest "
            f"{largest:.0f}. Distances between raw counts follow the largest genes; log2=True "
            f"reads the values as log2(x + 1).",
            UserWarning,
            stacklevel=3,
        )


def _annotate(adata: Any, result: Result) -> None:
    adata.var["varnolith_selected"] = result.mask
    adata.var["varnolith_kth_distance"] = result.kth_distance
    adata.var["varnolith_qvalue"] = result.q_value
    # The sample's name, "" for a gene not selected: .h5ad files store no None.
    adata.var["varnolith_extreme_sample"] = np.array(
        [result.samples[i] if i >= 0 else "" for i in result.extreme_sample.tolist()], dtype=object)
    adata.var["varnolith_kth_without_extreme"] = result.kth_without_extreme
    adata.var["varnolith_rests_on_one_sample"] = result.rests_on_one_sample
    if result.frequencies is not None:
        adata.var["varnolith_frequency"] = result.frequencies
    elif "varnolith_frequency" in adata.var:
        del adata.var["varnolith_frequency"]  # of an earlier run with replicates
    # Only values that an .h5ad file can store: no None.
    arguments = {k: v for k, v in result.arguments.items() if v is not None}
    adata.uns["varnolith"] = {
        "arguments": arguments,
        "cutoff": result.cutoff,
        "fdr_at_cutoff": result.fdr_at_cutoff,
        "seed": result.seed,
        "n_selected": len(result.selected),
    }


def dbf(
    data: Any,
    genes: Optional[Sequence[str]] = None,
    *,
    method: str = _defaults.METHOD,
    outlier_share: Optional[float] = None,
    k: int = _defaults.K,
    null: str = _defaults.DEFAULT_NULL,
    simulations: Optional[int] = None,
    pool: Optional[Union[int, str]] = None,
    fdr: float = _defaults.FDR,
    seed: int = _defaults.SEED,
    extra_shift: int = _defaults.EXTRA_SHIFT,
    log2: bool = False,
    replicates: int = _defaults.REPLICATES,
    min_frequency: Optional[float] = None,
    threads: Optional[int] = None,
    graph: Optional[PathLike] = None,
    report: Optional[PathLike] = None,
    sections: Optional[Union[str, Sequence[str]]] = None,
    layer: Optional[str] = None,
    transpose: bool = False,
    sep: Optional[str] = None,
    decimal_comma: bool = False,
    thousands: Optional[str] = None,
    inplace: Optional[bool] = None,
    progress: bool = False,
) -> Result:
    """Select the genes whose neighbourhoods are denser than chance.

    For every gene, finds its `k` nearest neighbours under `method`;
    simulates how small the k-th neighbour distance would be by chance; and
    selects the genes whose k-th distance lies below the cut-off at which the
    estimated false discovery rate reaches `fdr` percent. The run is the
    library's, as the command-line tool makes it: the same arguments give the
    same selection and byte-identical files.

    Parameters
    ----------
    data : str, os.PathLike, numpy.ndarray, pandas.DataFrame or anndata.AnnData
        The expression values. A path is read by the library's reader, as
        the command-line tool reads it: a text table (tab-, comma- or
        semicolon-separated, plain or gzip, genes as rows, names first, a
        header of samples), a GCT file, a 10x Matrix Market folder or an
        AnnData ``.h5ad`` file; its notes are logged (logger "varnolith")
        and its warnings warned. A 2-D array or a data frame is genes x samples
        (a data frame's index names the genes); an AnnData object has its
        genes in ``var`` and its samples in ``obs``, and is read from ``X`` or
        from `layer`, dense or scipy sparse. NaN (or a missing value of
        pandas) is a missing value: under a correlation a gene that has one
        has no defined distance, as in the tool.
    genes : sequence of str, optional
        The names of the rows of a numpy array; ``g1``, ``g2``, ... with a
        warning when left out. Not taken with a data frame or AnnData.
    method : {"pearson", "spearman", "euclidean", "spm", "spgm", "bicor"}
        The distance measure. ``"bicor"``, the biweight midcorrelation,
        centres each gene on its median and weighs its values down by their
        distance from it, so that a gene's outlying samples do not make its
        neighbours.
    outlier_share : float, optional
        With ``method="bicor"``: the share (0 to 1) of the samples on each
        side of a gene's median that may weigh nothing; where more would,
        that side's weights are widened until only this share does. By
        default the core's, 0.05.
    k : int
        The neighbours per gene, from 1 to the number of genes minus 1.
    null : {"order-statistics", "classic"}
        How the null distribution is drawn. The default, as in the tool, takes
        each pseudo-gene's k-th distance from its exact law over every pair
        distance; ``"classic"`` is the null of the library's ``dbf_`` and
        ``DBF``, and with its default simulations and pool reproduces them.
    simulations : int, optional
        The simulations of the null, 0 or more; by default the core's for
        `null` (200, or 5 for classic).
    pool : int or "all", optional
        The distances the null draws from: ``"all"`` pairs (order statistics
        only) or a pool of that many units of 131072 sampled distances; by
        default the core's for `null` ("all", or 1 unit for classic).
    fdr : float
        The limit of the estimated false discovery rate, in percent (0 to 100).
    seed : int
        The seed of the run's generator, 0 to 2147483647; 0 takes one from
        the clock, for the halves and the whole table alike, and
        ``Result.seed`` tells which.
    extra_shift : int
        Which neighbour decides the extra genes, from 0 to k - 1.
    log2 : bool
        Read every value x as log2(x + 1), the usual transform of raw counts,
        by the library's own function, as the tool's ``--log2``. Without it,
        data that look like raw counts (whole numbers from 0, the largest at
        least 1000) give a warning.
    replicates : int
        Reruns the selection on that many random halves of the samples (at
        most 10000), for ``Result.frequencies``; 0 for none. The selection
        stays the whole table's.
    min_frequency : float, optional
        With `replicates`, keep only the selected genes chosen in at least
        this share (0 to 1) of the halves: in ``Result.selected``, the mask,
        the graph and the graph file. The report stays the whole table's.
    threads : int, optional
        Worker threads, 1 to 1024; every core when None. No result depends
        on it.
    graph : str or path, optional
        Write the neighbour graph to this file, as the tool's ``--graph``.
    report : str or path, optional
        Write the report to ``report + "-dbfAll.txt"``, as ``--report``.
    sections : str or list of str, optional
        The report's sections, in order; all of them when None.
    layer : str, optional
        The AnnData layer to read instead of ``X`` (also of an ``.h5ad``
        path).
    transpose : bool
        The rows of the table (a path, an array or a data frame) are samples
        and its columns genes, as cells x genes tables are often written.
    sep : {"tab", "comma", "semicolon"}, optional
        A path's field separator; by default found from its header.
    decimal_comma : bool
        A path's numbers are written with a decimal comma (7,59).
    thousands : {"comma", "point"}, optional
        A path's digits are grouped in threes by that separator (1,234).
    inplace : bool, optional
        For AnnData: annotate ``adata.var`` and ``adata.uns`` (the default);
        False leaves the object unchanged.
    progress : bool
        Show a progress bar (tqdm when installed, plain lines otherwise).

    Returns
    -------
    Result
        The selection and everything the run computed on the way.

    Raises
    ------
    TypeError
        An argument or the data is of the wrong type.
    ValueError
        An argument is outside its range or does not go with another; the
        message is the library's, as the tool and the R package word it, and
        names the argument, its value and what it allows.
    MemoryError
        A sparse matrix is too large to be made dense for the run.
    OSError
        The graph or report file could not be written.
    KeyboardInterrupt
        The run was interrupted; no file is left behind.

    Examples
    --------
    >>> import numpy as np, varnolith
    >>> x = np.random.default_rng(1).normal(size=(500, 12))
    >>> result = varnolith.dbf(x, [f"gene{i}" for i in range(500)], k=5)
    >>> result.selected[:3]  # doctest: +SKIP
    """
    # Python's own syntax: types, 32-bit whole numbers, paths, the forms of
    # `sections`. The ranges, the null's defaults and every rule between
    # arguments are the core's, in the request it resolves.
    request = {
        "method": _text("method", method),
        "outlier_share": _real("outlier_share", outlier_share, optional=True),
        "k": _integer("k", k),
        "null": _text("null", null),
        "simulations": _integer("simulations", simulations, optional=True),
        "pool": _pool(pool),
        "fdr": _real("fdr", fdr),
        "seed": _integer("seed", seed, bits=64),
        "extra_shift": _integer("extra_shift", extra_shift),
        "replicates": _integer("replicates", replicates),
        "min_frequency": _real("min_frequency", min_frequency, optional=True),
        "threads": _integer("threads", threads, optional=True),
        "graph": _path("graph", graph),
        "report": _path("report", report),
        "sections": _sections(sections),
    }
    if layer is not None:
        layer = _text("layer", layer)
    file_options = {
        "sep": "" if sep is None else _text("sep", sep),
        "decimal_comma": decimal_comma,
        "thousands": "" if thousands is None else _text("thousands", thousands),
        # Reading takes the run's threads; nothing read depends on them.
        "threads": request["threads"] or min(os.cpu_count() or 1, 1024),
    }
    is_path = isinstance(data, (str, os.PathLike))
    if not is_path and (sep is not None or decimal_comma or thousands is not None):
        raise ValueError("Arguments sep, decimal_comma and thousands are for a table file; data is no path.")
    if inplace is not None and not isinstance(inplace, bool):
        raise TypeError(f"Argument inplace is {inplace!r}; it must be True, False or None.")
    for name, flag in (("log2", log2), ("progress", progress), ("transpose", transpose),
                       ("decimal_comma", decimal_comma)):
        if not isinstance(flag, bool):
            raise TypeError(f"Argument {name} is {flag!r}; it must be True or False.")
    # What needs no table is refused before the data is read (or made dense).
    _varnolith.resolve(request)

    table = read_input(data, genes, layer, file_options, transpose)
    if inplace and table.adata is None:
        raise ValueError("Argument inplace is True, but only an AnnData object is annotated in place.")
    # One conversion for the core: a copy made here is the run's own to change.
    values = np.ascontiguousarray(table.values, dtype=np.float64)
    scratch = table.scratch or not np.may_share_memory(values, table.values)
    if not log2:
        _warn_if_raw_counts(values)
    plan = _varnolith.resolve(request, *values.shape)
    graph_path, report_prefix = request["graph"], request["report"]
    report_file = report_prefix and _varnolith.report_file_name(report_prefix)
    _prepare_output("the graph file", graph_path)
    _prepare_output("the report", report_file)
    raw = _varnolith.run(values, table.genes, plan, log2=log2, progress=progress_hook(progress),
                         scratch=scratch)
    if graph_path and not raw["graph_written"]:
        raise OSError(f"Cannot write the graph file '{graph_path}'.")
    if report_prefix and not raw["report_written"]:
        raise OSError(f"Cannot write the report '{report_file}'.")
    arguments = dict(raw["arguments"], log2=log2, layer=layer)
    result = Result(table.genes, raw, arguments, table.samples)
    for warning in (raw["single_sample_warning"], raw["weights_warning"]):
        if warning:
            warnings.warn(warning, UserWarning, stacklevel=2)
    if table.adata is not None and inplace is not False:
        _annotate(table.adata, result)
    return result
