"""No result depends on the worker threads, and runs in two Python threads
at once do not disturb each other: the GIL is released during a run."""

from __future__ import annotations

import threading
import time

import numpy as np

import varnolith


def results_equal(a, b):
    assert a.selected == b.selected and a.cutoff == b.cutoff
    np.testing.assert_array_equal(a.null_kth, b.null_kth)
    np.testing.assert_array_equal(a.neighbours, b.neighbours)
    np.testing.assert_array_equal(a.neighbour_distances, b.neighbour_distances)


def test_one_thread_and_every_core_agree(example):
    for method in ("pearson", "euclidean"):
        one = varnolith.dbf(example.values, example.genes, method=method, threads=1)
        every = varnolith.dbf(example.values, example.genes, method=method)
        assert every.arguments["threads"] >= 1
        results_equal(one, every)


def test_two_python_threads_at_once(example, with_missing):
    jobs = {"example": (example, "pearson"), "missing": (with_missing, "spearman")}
    alone = {name: varnolith.dbf(t.values, t.genes, method=m, threads=2)
             for name, (t, m) in jobs.items()}
    together, errors = {}, []
    ticks = []
    start = threading.Barrier(len(jobs) + 1)

    def work(name, table, method):
        start.wait()
        try:
            for _ in range(3):
                together[name] = varnolith.dbf(table.values, table.genes, method=method,
                                               simulations=40, threads=2)
        except BaseException as e:  # reported below, not lost in the thread
            errors.append(e)

    threads = [threading.Thread(target=work, args=(n, t, m)) for n, (t, m) in jobs.items()]
    for t in threads:
        t.start()
    start.wait()
    # The main thread keeps running Python while the runs go on.
    while any(t.is_alive() for t in threads):
        ticks.append(time.monotonic())
        time.sleep(0.005)
    for t in threads:
        t.join()
    assert not errors
    assert len(ticks) > 5
    for name in jobs:
        a = varnolith.dbf(jobs[name][0].values, jobs[name][0].genes, method=jobs[name][1],
                          simulations=40, threads=1)
        results_equal(together[name], a)
        assert together[name].genes == alone[name].genes
