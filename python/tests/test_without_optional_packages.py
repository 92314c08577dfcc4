"""numpy alone is enough: without pandas, anndata, scipy, matplotlib and
tqdm the package imports, runs and says what is missing."""

from __future__ import annotations

from conftest import EXAMPLE, run_python

HIDE = """
import sys
for name in ("pandas", "anndata", "scipy", "matplotlib", "tqdm"):
    sys.modules[name] = None   # import raises ImportError
"""


def test_numpy_only():
    code = HIDE + f"""
import numpy as np, varnolith
rows = [l.split("\\t") for l in open({str(EXAMPLE)!r}).read().splitlines()[1:]]
genes = [r[0] for r in rows]
r = varnolith.dbf(np.array([[float(v) for v in r[1:]] for r in rows]), genes, progress=True)
assert isinstance(r.graph, np.ndarray) and r.graph.dtype.names == ("from", "to", "weight")
assert len(r.graph) > 0 and set(r.graph["from"]) <= set(r.selected)
assert r.mask.sum() == len(r.selected) > 0
print(len(r.selected), "selected")
try:
    r.plot()
except ImportError as e:
    print("plot:", e)
"""
    done = run_python(code)
    assert done.returncode == 0, done.stderr
    assert "selected" in done.stdout
    assert "plot: Result.plot needs matplotlib" in done.stdout
    # Plain progress lines instead of a bar.
    assert "Computing distances: 100.0%" in done.stderr
    assert "Computing FDR:   0.0%" in done.stderr
