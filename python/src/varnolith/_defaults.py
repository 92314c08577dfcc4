"""The run's defaults, as the command-line tool has them: the one place the
package takes them from the library."""

from __future__ import annotations

from typing import Optional, Union

from . import _varnolith

_TOOL = _varnolith.DEFAULTS

#: The null distribution the tool uses unless told otherwise.
DEFAULT_NULL: str = _TOOL["null"]
#: The nulls the library offers; "classic" is the null of dbf_ and DBF.
NULLS: tuple[str, ...] = tuple(_TOOL["nulls"])
#: The report sections, in the tool's order.
REPORT_SECTIONS: tuple[str, ...] = tuple(_varnolith.REPORT_SECTIONS)

METHOD: str = _TOOL["method"]
K: int = _TOOL["k"]
FDR: float = _TOOL["fdr"]
SEED: int = _TOOL["seed"]


def simulations_for(null: str, simulations: Optional[int]) -> int:
    """The simulations of a run: the given number, or the null's default."""
    return _TOOL["nulls"][null]["simulations"] if simulations is None else simulations


def pool_for(null: str, pool: Optional[Union[int, str]]) -> Union[int, str]:
    """The pool of a run: the given one (units, or "all"), or the null's default."""
    return _TOOL["nulls"][null]["pool"] if pool is None else pool
