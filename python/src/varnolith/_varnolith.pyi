# The extension module (python/ext/module.cpp): the library's run behind
# varnolith.dbf.
from typing import Any, Callable, Optional

import numpy as np

__version__: str
REPORT_SECTIONS: list[str]
DEFAULTS: dict[str, Any]
LIMITS: dict[str, int]

def check(n_genes: int, n_samples: int, request: dict[str, Any]) -> str: ...
def run(
    data: np.ndarray,
    names: list[str],
    request: dict[str, Any],
    progress: Optional[Callable[[str, float], None]] = ...,
    scratch: bool = ...,
) -> dict[str, Any]: ...
