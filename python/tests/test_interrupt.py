"""Ctrl-C stops a long run within about a second, raises KeyboardInterrupt
and leaves no file behind."""

from __future__ import annotations

import os
import signal
import threading
import time

import numpy as np
import pytest

import varnolith


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(),
                    reason="signals reach only the main thread")
def test_sigint_stops_the_run_and_writes_nothing(tmp_path):
    x = np.random.default_rng(7).normal(size=(6000, 30))
    genes = [f"gene{i}" for i in range(len(x))]
    # The classic null at many simulations runs for minutes unless stopped.
    arguments = dict(null="classic", simulations=5000, threads=2,
                     graph=tmp_path / "graph.txt", report=tmp_path / "run")
    delay = 0.5
    timer = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))
    started = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            varnolith.dbf(x, genes, **arguments)
    finally:
        timer.cancel()
    assert time.monotonic() - started < delay + 1.5
    assert list(tmp_path.iterdir()) == []
    # The package is usable again at once.
    assert len(varnolith.dbf(x[:200], genes[:200], k=3).genes) == 200
