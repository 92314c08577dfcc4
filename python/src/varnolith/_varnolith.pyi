# The extension module (python/ext/module.cpp): the library's resolver of
# arguments and its run behind varnolith.dbf.
from typing import Any, Callable, Optional

import numpy as np

__version__: str
REPORT_SECTIONS: list[str]
REPORT_SUFFIX: str
DEFAULTS: dict[str, Any]
LIMITS: dict[str, int]

class Plan:
    @property
    def arguments(self) -> dict[str, Any]: ...

def resolve(
    request: dict[str, Any], n_genes: Optional[int] = ..., n_samples: Optional[int] = ...
) -> Plan: ...
def run(
    data: np.ndarray,
    names: list[str],
    plan: Plan,
    log2: bool = ...,
    progress: Optional[Callable[[str, float], None]] = ...,
    scratch: bool = ...,
) -> dict[str, Any]: ...
def raw_counts_largest(data: np.ndarray) -> Optional[float]: ...
def unusable_names(names: list[str]) -> Optional[tuple[int, int]]: ...
def report_file_name(prefix: str) -> str: ...
