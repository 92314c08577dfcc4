"""Progress of a run: a tqdm bar per phase when tqdm is installed, plain
lines on the standard error stream otherwise."""

from __future__ import annotations

import sys
from typing import Any, Callable, Optional


class _Bars:
    """Called by the run with (phase, share done); one bar per phase."""

    def __init__(self) -> None:
        try:
            from tqdm.auto import tqdm
        except ImportError:
            tqdm = None
        self._tqdm = tqdm
        self._phase: Optional[str] = None
        self._bar: Any = None
        self._shown = -1

    def __call__(self, phase: str, share: float) -> None:
        if phase != self._phase:
            self.close()
            self._phase = phase
            if self._tqdm is not None:
                self._bar = self._tqdm(total=1000, desc=phase, unit="‰", leave=True,
                                       bar_format="{desc}: {percentage:3.0f}%|{bar}| {elapsed}")
        done = int(share * 1000)
        if self._bar is not None:
            self._bar.update(done - self._bar.n)
        elif done // 100 != self._shown // 100:
            # Plain text: a line every tenth, so that a log stays short.
            sys.stderr.write(f"{phase}: {done / 10:5.1f}%\n")
            sys.stderr.flush()
        self._shown = done

    def close(self) -> None:
        if self._bar is not None:
            self._bar.close()
        self._bar = None
        self._phase = None
        self._shown = -1


def progress_hook(wanted: bool) -> Optional[Callable[[str, float], None]]:
    return _Bars() if wanted else None
