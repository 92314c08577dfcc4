"""Writes the fixtures of the formats other than a text table, all of one
small table of counts (formats.tsv, which this also writes): its GCT form,
10x-style Matrix Market folders (plain and gzip), AnnData .h5ad files (dense
X, sparse CSR with a layer, sparse CSC), a GEO SOFT family file, and a few
damaged ones. Run from this folder with Debian's python3 (python3-anndata,
python3-h5py): /usr/bin/python3 make_format_fixtures.py. The files are
committed, so that the tests need no Python."""

import gzip
import os

import anndata
import h5py
import numpy as np
import scipy.sparse as sp

# 60 genes over 6 cells: two groups of 8 that rise and fall together (tight
# neighbourhoods for the selection to find) among 44 of independent counts.
rng = np.random.default_rng(7)
GENES = [f"G{i + 1}" for i in range(60)]
CELLS = [f"AAACCTGAGAAGGC{c}T-1" for c in "ACG"] + [f"AAACCTGCAGGCG{c}TA-1" for c in "ACG"]
profiles = rng.integers(5, 90, size=(2, 6))
counts = rng.integers(0, 100, size=(60, 6))
for g in range(16):
    counts[g] = profiles[g // 8] * (1 + g % 4) + rng.integers(0, 3, size=6)
counts[20, 2] = 0
counts[21, :2] = 0

def write_text(name, text, compress=False):
    data = text.encode()
    if compress:
        with open(name, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0, filename="") as f:
            f.write(data)
    else:
        with open(name, "wb") as f:
            f.write(data)


def table_text(names, cells, m, label="gene"):
    lines = [label + "\t" + "\t".join(cells)]
    lines += [n + "\t" + "\t".join(str(v) for v in row) for n, row in zip(names, m)]
    return "\n".join(lines) + "\n"


write_text("formats.tsv", table_text(GENES, CELLS, counts))

# GCT 1.2: version, dimensions, Name and Description before the samples.
gct = ["#1.2", f"{len(GENES)}\t{len(CELLS)}", "Name\tDescription\t" + "\t".join(CELLS)]
gct += [f"{n}\tna\t" + "\t".join(str(v) for v in row) for n, row in zip(GENES, counts)]
write_text("formats.gct", "\n".join(gct) + "\n")
gct[1] = f"{len(GENES) + 1}\t{len(CELLS)}"
write_text("gct-wrong-dimensions.gct", "\n".join(gct) + "\n")


def mtx_text(m, field="integer"):
    rows, cols = np.nonzero(m)
    lines = [f"%%MatrixMarket matrix coordinate {field} general", "%metadata_json: {}",
             f"{m.shape[0]} {m.shape[1]} {len(rows)}"]
    # 10x writes the entries column by column (cell by cell).
    for r, c in sorted(zip(rows, cols), key=lambda rc: (rc[1], rc[0])):
        lines.append(f"{r + 1} {c + 1} {m[r, c]}")
    return "\n".join(lines) + "\n"


def tenx(folder, names, cells, m, compress, prefix="", features="features.tsv", ids=None, field="integer"):
    os.makedirs(folder, exist_ok=True)
    ending = ".gz" if compress else ""
    ids = ids or [f"ENSG{i + 1:011d}" for i in range(len(names))]
    feature_lines = [f"{i}\t{n}" + ("\tGene Expression" if features == "features.tsv" else "") for i, n in zip(ids, names)]
    write_text(os.path.join(folder, prefix + "matrix.mtx" + ending), mtx_text(m, field), compress)
    write_text(os.path.join(folder, prefix + features + ending), "\n".join(feature_lines) + "\n", compress)
    write_text(os.path.join(folder, prefix + "barcodes.tsv" + ending), "\n".join(cells) + "\n", compress)


tenx("tenx", GENES, CELLS, counts, False)
tenx("tenx-gz", GENES, CELLS, counts, True)
# GEO's names (a sample's prefix, genes.tsv of two columns) and a symbol
# that two genes share: those are named by their IDs.
small = np.array([[1, 0, 2], [0, 3, 1], [4, 1500, 0], [2, 1, 5]])
tenx("tenx-geo", ["Actb", "Pisd", "Pisd", "Gapdh"], ["c1", "c2", "c3"], small, True, "GSM1_", "genes.tsv",
     ["E1", "E2", "E3", "E4"])
# An entry outside the matrix, and a real matrix of values.
tenx("tenx-outside", ["a", "b", "c"], ["c1", "c2", "c3"], np.array([[1, 0, 2], [0, 3, 1], [4, 4, 0]]), False)
with open("tenx-outside/matrix.mtx", "a") as f:
    f.write("4 1 7\n")
text = open("tenx-outside/matrix.mtx").read().replace("3 3 7", "3 3 8")
write_text("tenx-outside/matrix.mtx", text)
# A folder with the matrix alone.
os.makedirs("tenx-no-names", exist_ok=True)
write_text("tenx-no-names/matrix.mtx", mtx_text(small))
tenx("tenx-real", ["a", "b", "c"], ["c1", "c2", "c3"], np.array([[1.5, 0, 2], [0, 0.25, 1], [4, 4, 0]]), False,
     field="real")


def adata(m):
    a = anndata.AnnData(X=m, dtype=m.dtype, obs={"n": np.arange(len(CELLS))}, var={"n": np.arange(len(GENES))})
    a.obs_names = CELLS
    a.var_names = GENES
    return a


cells_by_genes = counts.T.astype(np.float32)
adata(cells_by_genes).write_h5ad("formats-dense.h5ad")
csr = adata(sp.csr_matrix(cells_by_genes))
csr.layers["doubled"] = sp.csr_matrix(cells_by_genes * 2)
csr.write_h5ad("formats-csr.h5ad")
adata(sp.csc_matrix(cells_by_genes)).write_h5ad("formats-csc.h5ad")
# Integers as they are stored, not floats.
adata(counts.T.astype(np.int32)).write_h5ad("formats-int.h5ad")

# The damaged corpus: cut short, X of strings, no var group, an encoding not read.
data = open("formats-dense.h5ad", "rb").read()
with open("h5ad-truncated.h5ad", "wb") as f:
    f.write(data[: len(data) // 2])
for name, change in [
    ("h5ad-string-x.h5ad", lambda f: (f.__delitem__("X"), f.create_dataset("X", data=np.full(cells_by_genes.shape, b"x")))),
    ("h5ad-no-var.h5ad", lambda f: f.__delitem__("var")),
    ("h5ad-coo.h5ad", lambda f: f["X"].attrs.__setitem__("encoding-type", "coo_matrix")),
]:
    source = "formats-csr.h5ad" if name == "h5ad-coo.h5ad" else "formats-dense.h5ad"
    with open(source, "rb") as s, open(name, "wb") as d:
        d.write(s.read())
    with h5py.File(name, "r+") as f:
        change(f)

# A GEO SOFT family file: the table of each sample in a block of its own.
soft = ["^DATABASE = GeoMiame", "!Database_name = Gene Expression Omnibus (GEO)", "^SERIES = GSE1000",
        "!Series_title = Three samples", "^SAMPLE = GSM1", "!Sample_title = one", "!sample_table_begin",
        "ID_REF\tVALUE", "1007_s_at\t7.59", "!sample_table_end", "^SAMPLE = GSM2", "!sample_table_begin",
        "ID_REF\tVALUE", "1007_s_at\t6.5", "!sample_table_end", "^SAMPLE = GSM3", "!sample_table_begin",
        "ID_REF\tVALUE", "1007_s_at\t8.25", "!sample_table_end"]
write_text("soft-family.soft", "\n".join(soft) + "\n")
