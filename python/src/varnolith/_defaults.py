"""The defaults that dbf's signature shows, read from the core's request so
that the package spells none of them itself. The null's simulations and
pool, the threads and every range are the core's to fill in and check."""

from __future__ import annotations

from . import _varnolith

_CORE = _varnolith.DEFAULTS

#: The null distribution the core uses unless told otherwise.
DEFAULT_NULL: str = _CORE["null"]
METHOD: str = _CORE["method"]
K: int = _CORE["k"]
FDR: float = _CORE["fdr"]
SEED: int = _CORE["seed"]
EXTRA_SHIFT: int = _CORE["extra_shift"]
REPLICATES: int = _CORE["replicates"]
