"""`varnolith.dbf`: one density filter run from Python."""

from __future__ import annotations

import numbers
import os
import re
from typing import Any, Optional, Sequence, Union

from . import _defaults, _varnolith
from ._inputs import read_input
from ._progress import progress_hook
from ._result import Result

PathLike = Union[str, "os.PathLike[str]"]

# The library names some arguments as its C interface does.
_LIBRARY_NAMES = {"nSimulations": "simulations", "nRandom": "pool", "extraShift": "extra_shift"}


def _library_error(message: str) -> ValueError:
    for library, ours in _LIBRARY_NAMES.items():
        message = re.sub(rf"\b{library}\b", ours, message)
    return ValueError(message)


_LIMITS = _varnolith.LIMITS
_INT32 = 2**31 - 1


def _integer(name: str, value: Any, *, optional: bool = False) -> Optional[int]:
    if value is None and optional:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"Argument {name} is {value!r}; it must be a whole number.")
    if not -_INT32 - 1 <= value <= _INT32:
        raise ValueError(f"Argument {name} is {value}; it must fit in 32 bits.")
    return int(value)


_EVERY_PAIR = 0  # the library's pool value for every pair


def _check_null(null: str, pool: Union[int, str], replicates: int, frequency: float) -> None:
    """The tool's checks of the null's pool and of the replicates, in its words."""
    high = _LIMITS["max_pool"]
    if pool == "all" and null == "classic":
        raise ValueError(f"Argument pool is 'all', but the classic null draws from a pool of 1 to "
                         f"{high} units.")
    if pool != "all" and not 1 <= pool <= high:
        raise ValueError(f"Argument pool is {pool}; it must be from 1 to {high} (units of "
                         f"{_LIMITS['pool_unit']} distances), or 'all'.")
    if replicates < 0:
        raise ValueError(f"Argument replicates is {replicates}; it must be at least 0.")
    if not 0 <= frequency <= 1:
        raise ValueError(f"Argument min_frequency is {frequency:g}; it must be from 0 to 1 "
                         f"(a share of the halves).")
    if frequency > 0 and replicates == 0:
        raise ValueError("Argument min_frequency needs replicates, the halves it counts.")


def _check_ranges(fdr: float, seed: int, threads: int) -> None:
    """The checks that the tool makes beyond the run's own, in its words."""
    if not 0 <= fdr <= _LIMITS["max_fdr"]:
        raise ValueError(f"Argument fdr is {fdr:g}; it must be from 0 to {_LIMITS['max_fdr']} "
                         f"(a percentage).")
    if seed < 0:
        raise ValueError(f"Argument seed is {seed}; it must be from 0 to {_INT32} "
                         f"(0 takes the seed from the clock).")
    if not 1 <= threads <= _LIMITS["max_threads"]:
        raise ValueError(f"Argument threads is {threads}; it must be from 1 to "
                         f"{_LIMITS['max_threads']}.")


def _real(name: str, value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"Argument {name} is {value!r}; it must be a number.")
    return float(value)


def _text(name: str, value: Any) -> str:
    if not isinstance(value, str):
        raise TypeError(f"Argument {name} is {value!r}; it must be a string.")
    return value


def _path(name: str, value: Any) -> str:
    if value is None:
        return ""
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"Argument {name} is {value!r}; it must be a path.")
    path = os.fspath(value)
    if not path:
        raise ValueError(f"Argument {name} is an empty path; leave it out for no file.")
    return path


def _prepare_output(what: str, path: str) -> None:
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


def _sections(value: Any, report: str) -> str:
    if value is None:
        return ",".join(_defaults.REPORT_SECTIONS)
    if not report:
        raise ValueError("Argument sections needs report, the prefix of the report file.")
    names = value.split(",") if isinstance(value, str) else value
    if not isinstance(names, (list, tuple)) or not all(isinstance(n, str) for n in names):
        raise TypeError(
            f"Argument sections is {value!r}; it must be a list of section names or one "
            f"comma-separated string."
        )
    names = [n.strip() for n in names if n.strip()]
    allowed = ", ".join(_defaults.REPORT_SECTIONS)
    for n in names:
        if n not in _defaults.REPORT_SECTIONS:
            raise ValueError(f"Argument sections names '{n}', which is no report section; "
                             f"the sections are {allowed}.")
    if not names:
        raise ValueError(f"Argument sections names no section; the sections are {allowed}.")
    return ",".join(names)


def _annotate(adata: Any, result: Result) -> None:
    adata.var["varnolith_selected"] = result.mask
    adata.var["varnolith_kth_distance"] = result.kth_distance
    if result.frequencies is not None:
        adata.var["varnolith_frequency"] = result.frequencies
    elif "varnolith_frequency" in adata.var:
        del adata.var["varnolith_frequency"]  # of an earlier run with replicates
    # Only values that an .h5ad file can store: no None.
    arguments = {k: v for k, v in result.arguments.items() if v is not None}
    adata.uns["varnolith"] = {
        "arguments": arguments,
        "cutoff": result.cutoff,
        "seed": result.seed,
        "n_selected": len(result.selected),
    }


def dbf(
    data: Any,
    genes: Optional[Sequence[str]] = None,
    *,
    method: str = _defaults.METHOD,
    k: int = _defaults.K,
    null: str = _defaults.DEFAULT_NULL,
    simulations: Optional[int] = None,
    pool: Optional[Union[int, str]] = None,
    fdr: float = _defaults.FDR,
    seed: int = _defaults.SEED,
    extra_shift: int = 0,
    log2: bool = False,
    replicates: int = 0,
    min_frequency: Optional[float] = None,
    threads: Optional[int] = None,
    graph: Optional[PathLike] = None,
    report: Optional[PathLike] = None,
    sections: Optional[Union[str, Sequence[str]]] = None,
    layer: Optional[str] = None,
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
    data : numpy.ndarray, pandas.DataFrame or anndata.AnnData
        The expression values. A 2-D array or a data frame is genes x samples
        (a data frame's index names the genes); an AnnData object has its
        genes in ``var`` and its samples in ``obs``, and is read from ``X`` or
        from `layer`, dense or scipy sparse. NaN (or a missing value of
        pandas) is a missing value: under a correlation a gene that has one
        has no defined distance, as in the tool.
    genes : sequence of str, optional
        The names of the rows of a numpy array; ``g1``, ``g2``, ... with a
        warning when left out. Not taken with a data frame or AnnData.
    method : {"pearson", "spearman", "euclidean", "spm", "spgm"}
        The distance measure.
    k : int
        The neighbours per gene, from 1 to the number of genes minus 1.
    null : {"order-statistics", "classic"}
        How the null distribution is drawn. The default, as in the tool, takes
        each pseudo-gene's k-th distance from its exact law over every pair
        distance; ``"classic"`` is the null of the library's ``dbf_`` and
        ``DBF``, and with its default simulations and pool reproduces them.
    simulations : int, optional
        The simulations of the null; by default the tool's for `null`.
    pool : int or "all", optional
        The distances the null draws from: ``"all"`` pairs (order statistics
        only) or a pool of that many units of 131072 sampled distances; by
        default the tool's for `null` ("all", or 1 unit for classic).
    fdr : float
        The limit of the estimated false discovery rate, in percent.
    seed : int
        The seed of the run's generator; 0 takes one from the clock, and
        ``Result.seed`` tells which.
    extra_shift : int
        Which neighbour decides the extra genes, from 0 to k - 1.
    log2 : bool
        Read every value x as log2(x + 1), the usual transform of raw counts,
        by the library's own function, as the tool's ``--log2``.
    replicates : int
        Reruns the selection on that many random halves of the samples, for
        ``Result.frequencies``; 0 for none. The selection stays the whole
        table's.
    min_frequency : float, optional
        With `replicates`, keep only the selected genes chosen in at least
        this share (0 to 1) of the halves: in ``Result.selected``, the mask,
        the graph and the graph file. The report stays the whole table's.
    threads : int, optional
        Worker threads; every core when None. No result depends on it.
    graph : str or path, optional
        Write the neighbour graph to this file, as the tool's ``--graph``.
    report : str or path, optional
        Write the report to ``report + "-dbfAll.txt"``, as ``--report``.
    sections : str or list of str, optional
        The report's sections, in order; all of them when None.
    layer : str, optional
        The AnnData layer to read instead of ``X``.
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
        An argument is outside its range; the message names it, its value
        and the allowed range.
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
    method = _text("method", method)
    null = _text("null", null)
    k = _integer("k", k)
    simulations = _integer("simulations", simulations, optional=True)
    if pool != "all":
        pool = _integer("pool", pool, optional=True)
    fdr = _real("fdr", fdr)
    seed = _integer("seed", seed)
    extra_shift = _integer("extra_shift", extra_shift)
    replicates = _integer("replicates", replicates)
    threads = _integer("threads", threads, optional=True)
    graph_path = _path("graph", graph)
    report_prefix = _path("report", report)
    section_list = _sections(sections, report_prefix)
    if layer is not None:
        layer = _text("layer", layer)
    if inplace is not None and not isinstance(inplace, bool):
        raise TypeError(f"Argument inplace is {inplace!r}; it must be True, False or None.")
    for name, flag in (("log2", log2), ("progress", progress)):
        if not isinstance(flag, bool):
            raise TypeError(f"Argument {name} is {flag!r}; it must be True or False.")
    if null not in _defaults.NULLS:
        raise ValueError(f"Argument null is '{null}'; it must be one of {', '.join(_defaults.NULLS)}.")
    frequency = 0.0 if min_frequency is None else _real("min_frequency", min_frequency)
    if threads is None:
        threads = min(os.cpu_count() or 1, _LIMITS["max_threads"])
    _check_ranges(fdr, seed, threads)
    simulations = _defaults.simulations_for(null, simulations)
    pool = _defaults.pool_for(null, pool)
    _check_null(null, pool, replicates, frequency)

    table = read_input(data, genes, layer)
    if inplace and table.adata is None:
        raise ValueError("Argument inplace is True, but only an AnnData object is annotated in place.")
    request = {
        "method": method, "k": k, "null": null, "simulations": simulations,
        "pool": _EVERY_PAIR if pool == "all" else pool, "fdr": fdr, "seed": seed,
        "extra_shift": extra_shift, "threads": threads, "graph": graph_path,
        "report": report_prefix, "sections": section_list, "log2": log2,
        "replicates": replicates, "min_frequency": frequency,
    }
    n_genes, n_samples = table.values.shape
    if why := _varnolith.check(n_genes, n_samples, request):
        raise _library_error(why)
    if replicates > 0 and (why := _varnolith.check(n_genes, n_samples // 2, request)):
        half = n_samples // 2
        raise ValueError(f"Argument replicates runs on halves of {half} "
                         f"{'sample' if half == 1 else 'samples'}: {_library_error(why)}")
    _prepare_output("the graph file", graph_path)
    _prepare_output("the report", report_prefix and report_prefix + "-dbfAll.txt")
    raw = _varnolith.run(table.values, table.genes, request, progress=progress_hook(progress),
                         scratch=table.scratch)
    if graph_path and not raw["graph_written"]:
        raise OSError(f"Cannot write the graph file '{graph_path}'.")
    if report_prefix and not raw["report_written"]:
        raise OSError(f"Cannot write the report '{report_prefix}-dbfAll.txt'.")
    arguments = dict(request, pool=pool, min_frequency=min_frequency,
                     graph=graph_path or None, report=report_prefix or None,
                     sections=section_list if report_prefix else None, layer=layer)
    result = Result(table.genes, raw, arguments)
    if table.adata is not None and inplace is not False:
        _annotate(table.adata, result)
    return result
