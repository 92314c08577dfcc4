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
    # Ctrl-C again every quarter second until one is handled, as an impatient
    # user would, so that a busy machine cannot make the test hang on one.
    done = threading.Event()

    def on_ctrl_c(signum, frame):  # Python's own handler, but only once
        if not done.is_set():
            done.set()
            raise KeyboardInterrupt

    def interrupt():
        if not done.wait(delay):
            os.kill(os.getpid(), signal.SIGINT)
            while not done.wait(0.25):
                os.kill(os.getpid(), signal.SIGINT)

    previous = signal.signal(signal.SIGINT, on_ctrl_c)
    ctrl_c = threading.Thread(target=interrupt)
    started = time.monotonic()
    ctrl_c.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            varnolith.dbf(x, genes, **arguments)
        stopped = time.monotonic()
    finally:
        done.set()
        ctrl_c.join()
        signal.signal(signal.SIGINT, previous)
    assert stopped - started < delay + 1.5
    assert list(tmp_path.iterdir()) == []
    # The package is usable again at once.
    assert len(varnolith.dbf(x[:200], genes[:200], k=3).genes) == 200
