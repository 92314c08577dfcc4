"""The inputs of a run: a numpy array, a pandas DataFrame or an AnnData object,
turned into one genes x samples matrix of doubles and the genes' names.

pandas, anndata and scipy are optional: an object is recognised by the
module it comes from, and those modules are only imported when the user
has already handed over one of their objects.
"""

from __future__ import annotations

import errno
import logging
import os
import sys
import warnings
from dataclasses import dataclass
from typing import Any, Optional, Sequence

import numpy as np

from . import _varnolith


@dataclass
class Table:
    """A run's matrix, its names, and where they came from."""

    values: np.ndarray  # genes x samples, float64
    genes: list[str]
    scratch: bool  # values is our own copy, which the run may change in place
    adata: Any = None  # the AnnData object, for the annotations
    samples: Optional[list[str]] = None  # the samples' names, where the data has them


def _module_of(obj: Any) -> str:
    return type(obj).__module__.split(".")[0]


def is_dataframe(obj: Any) -> bool:
    pandas = sys.modules.get("pandas")
    return pandas is not None and isinstance(obj, pandas.DataFrame)


def is_anndata(obj: Any) -> bool:
    anndata = sys.modules.get("anndata")
    return anndata is not None and isinstance(obj, anndata.AnnData)


def is_sparse(obj: Any) -> bool:
    sparse = sys.modules.get("scipy.sparse")
    return sparse is not None and sparse.issparse(obj)


def _as_float_matrix(values: Any, what: str) -> np.ndarray:
    array = np.asarray(values)
    if array.dtype.kind in "biuf":
        return array
    if array.dtype.kind == "O":
        # None and pandas' missing values stand for NaN, as an empty cell
        # does in a table.
        try:
            return np.asarray(values, dtype=np.float64)
        except (TypeError, ValueError):
            pass
    raise TypeError(
        f"{what} holds values of type {array.dtype}; the values must be real numbers "
        f"(NaN for a missing value)."
    )


def _check_names(names: list[str]) -> None:
    # The core's rule: ASCII white space separates the graph file's fields and
    # lines, and a NUL would cut a name short; any other character, a
    # non-breaking space among them, is allowed.
    unusable = _varnolith.unusable_names(names)
    if unusable is not None:
        first, count = unusable
        raise ValueError(
            f"{count} gene name(s) are empty or hold white space or NUL (the first is "
            f"{names[first]!r}); the graph file joins names by spaces, so each name must be "
            f"one word."
        )
    seen: dict[str, int] = {}
    for n in names:
        seen[n] = seen.get(n, 0) + 1
    repeated = [(n, c) for n, c in seen.items() if c > 1]
    if repeated:
        shown = ", ".join(f"'{n}' {c} times" for n, c in repeated[:3])
        more = ", ..." if len(repeated) > 3 else ""
        warnings.warn(
            f"{len(repeated)} gene name(s) occur more than once ({shown}{more}); the graph "
            f"file joins genes by name, so the edges of such genes cannot be told apart.",
            UserWarning,
            stacklevel=4,
        )


def _names(labels: Any) -> list[str]:
    return [str(x) for x in labels]


def available_memory() -> Optional[int]:
    """Bytes of memory available to a new allocation, or None if unknown."""
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    try:
        import os

        return os.sysconf("SC_AVPHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (ValueError, OSError, AttributeError):
        return None


def _gib(n: float) -> str:
    return f"{n / 2**30:.1f} GiB"


def densify_genes(matrix: Any) -> np.ndarray:
    """A scipy sparse samples x genes matrix as a dense genes x samples one.

    Fills one gene's row at a time from the compressed columns, so that no
    dense copy of the samples x genes layout is made. Raises MemoryError
    before allocating when the dense rows do not fit in the available memory.
    """
    n_samples, n_genes = matrix.shape
    needed = n_genes * n_samples * 8
    available = available_memory()
    if available is not None and needed > available:
        raise MemoryError(
            f"The sparse matrix of {n_genes} genes x {n_samples} samples needs {_gib(needed)} "
            f"as dense rows for the run, but only {_gib(available)} of memory is available; "
            f"select genes or samples first."
        )
    columns = matrix.tocsc()
    if not columns.has_canonical_format:
        columns = columns.copy()  # never change the caller's matrix
        columns.sum_duplicates()
    rows = np.zeros((n_genes, n_samples), dtype=np.float64)
    indptr, indices, data = columns.indptr, columns.indices, columns.data
    for g in range(n_genes):
        start, end = indptr[g], indptr[g + 1]
        rows[g, indices[start:end]] = data[start:end]
    return rows


def from_numpy(data: np.ndarray, genes: Optional[Sequence[str]]) -> Table:
    values = _as_float_matrix(data, "The array")
    if values.ndim != 2:
        raise ValueError(
            f"The array has {values.ndim} dimension(s); it must be a matrix of genes x samples."
        )
    if genes is None:
        names = [f"g{i + 1}" for i in range(values.shape[0])]
        if names:
            warnings.warn(
                f"No gene names were given; the genes are named g1 to g{len(names)}.",
                UserWarning,
                stacklevel=4,
            )
    else:
        if isinstance(genes, (str, bytes)):
            raise TypeError("genes must be a sequence of names, one per row, not one string.")
        names = _names(genes)
        if len(names) != values.shape[0]:
            raise ValueError(
                f"There are {len(names)} gene names for the {values.shape[0]} rows of the array."
            )
    return Table(values, names, False)


def from_dataframe(data: Any) -> Table:
    non_numeric = [str(c) for c, t in data.dtypes.items() if t.kind not in "biufO"]
    if non_numeric:
        raise TypeError(
            f"The data frame's column(s) {', '.join(non_numeric[:3])} are not numeric; the "
            f"columns must be the samples and hold numbers."
        )
    try:
        values = data.to_numpy(dtype=np.float64, na_value=np.nan, copy=True)
    except (TypeError, ValueError) as e:
        raise TypeError(
            f"The data frame holds values that are not numbers ({e}); the columns must be the "
            f"samples and hold numbers (NaN or NA for a missing value)."
        ) from None
    # A copy of one block comes out column-major; the run wants genes as rows.
    return Table(np.ascontiguousarray(values), _names(data.index), True,
                 samples=[str(c) for c in data.columns])


def from_anndata(data: Any, layer: Optional[str]) -> Table:
    if layer is None:
        matrix = data.X
        what = "X"
    else:
        if layer not in data.layers:
            known = ", ".join(repr(k) for k in data.layers.keys()) or "none"
            raise ValueError(f"The AnnData object has no layer {layer!r}; its layers are {known}.")
        matrix = data.layers[layer]
        what = f"layer {layer!r}"
    if matrix is None:
        raise ValueError("The AnnData object has no X; name a layer with layer=.")
    if is_sparse(matrix):
        values = densify_genes(matrix)
    else:
        if _module_of(matrix) == "h5py" or hasattr(matrix, "to_memory"):
            raise TypeError(
                f"The AnnData object's {what} is backed by a file; load it into memory first "
                f"(adata.to_memory())."
            )
        samples_by_genes = _as_float_matrix(matrix, f"The AnnData object's {what}")
        # AnnData keeps samples as rows; the run wants one row per gene.
        values = np.array(samples_by_genes.T, dtype=np.float64, order="C", copy=True)
    return Table(values, _names(data.var_names), True, adata=data,
                 samples=[str(c) for c in data.obs_names])


def from_file(path: Any, genes: Optional[Sequence[str]], layer: Optional[str], options: dict) -> Table:
    """A table file read by the library's reader, as the command-line tool
    reads it: text tables (plain or gzip), GCT, 10x folders and .h5ad files."""
    if genes is not None:
        raise ValueError("Argument genes is given, but a table file names its genes; leave it out.")
    name = os.fspath(path)
    if isinstance(name, bytes):
        name = os.fsdecode(name)
    if not os.path.exists(name):
        raise FileNotFoundError(errno.ENOENT, "No such table file", name)
    read = _varnolith.read_table(name, layer=layer or "", **options)
    for text in read["warnings"]:
        warnings.warn(text, UserWarning, stacklevel=4)
    for text in read["notes"]:
        logging.getLogger("varnolith").info(text)
    return Table(read["values"], list(read["genes"]), True, samples=list(read["samples"]))


def read_input(data: Any, genes: Optional[Sequence[str]], layer: Optional[str],
               file_options: Optional[dict] = None, transpose: bool = False) -> Table:
    if isinstance(data, (str, os.PathLike)):
        return from_file(data, genes, layer, dict(file_options or {}, transpose=transpose))
    if is_anndata(data):
        if transpose:
            raise ValueError("Argument transpose is True, but an AnnData object's genes are its "
                             "var_names already; leave it out.")
        if genes is not None:
            raise ValueError("Argument genes is given, but an AnnData object's genes are its "
                             "var_names; leave it out.")
        table = from_anndata(data, layer)
    else:
        if layer is not None:
            raise ValueError(f"Argument layer is {layer!r}, but only an AnnData object has layers.")
        # With transpose, rows are samples and columns genes: read the other way round.
        if is_dataframe(data):
            if genes is not None:
                where = "columns here" if transpose else "index"
                raise ValueError(f"Argument genes is given, but a data frame's genes are its {where}; "
                                 f"leave it out.")
            table = from_dataframe(data.T if transpose else data)
        elif isinstance(data, (np.ndarray, list, tuple)):
            table = from_numpy(np.asarray(data).T if transpose else np.asarray(data), genes)
        elif is_sparse(data):
            raise TypeError(
                "A sparse matrix is taken inside an AnnData object, whose X is samples x genes; "
                "for a genes x samples sparse matrix pass matrix.toarray()."
            )
        else:
            raise TypeError(
                f"data is a {type(data).__module__}.{type(data).__qualname__}; it must be a path, a "
                f"numpy array (genes x samples), a pandas DataFrame or an AnnData object."
            )
    _check_names(table.genes)
    _check_values(table, orientation_known=transpose or table.adata is not None)
    return table


def _check_values(table: Table, orientation_known: bool) -> None:
    """The reader's checks on values in memory, as a file of them would get:
    infinite values refused, samples without a value left out, a table that
    looks transposed warned about."""
    samples = table.samples or [f"s{i + 1}" for i in range(table.values.shape[1])]
    checked = _varnolith.check_frame(table.values, table.genes, samples, orientation_known)
    for text in checked["warnings"]:
        warnings.warn(text[0].upper() + text[1:], UserWarning, stacklevel=5)
    if checked["left_out"]:
        table.values = checked["values"]
        table.samples = list(checked["samples"]) if table.samples is not None else None
        table.scratch = True
