"""Writes the input fixtures that pandas makes, as pandas users write their
tables. Run from this folder: python3 make_fixtures.py. The files are
committed, so that the tests need no pandas."""
import numpy as np
import pandas as pd

frame = pd.DataFrame(
    {"S1": [7.59, 5.25, -0.125, 12.0], "S2": [6.5, np.nan, 3.75, 11.5], "S3": [8.25, 4.5, 2.0, np.nan]},
    index=pd.Index(["1007_s_at", "1053_at", "117_at", "121_at"], name="gene"),
)
frame.to_csv("pandas-nan.tsv", sep="\t")
frame.fillna(0).to_csv("pandas.csv")
