"""Prints the rows of one record group of an HDF5 result file written by the
HDF5 writer set: one line "ID V1 V2 ..." per row, the ids from elementID or
nodeID of the group, the values from the named datasets side by side.

usage: h5_rows.py FILE GROUP DATASET [DATASET ...]
(GROUP such as /postData/step_1/elementalData; DATASET such as vector)"""
import sys

import h5py

path, group, names = sys.argv[1], sys.argv[2], sys.argv[3:]
with h5py.File(path, "r") as f:
    g = f[group]
    ids = g["elementID"][()] if "elementID" in g else g["nodeID"][()]
    columns = []
    for name in names:
        data = g[name][()]
        columns.append(data.reshape(len(ids), -1))
    for r, i in enumerate(ids):
        values = [v for c in columns for v in c[r]]
        print(int(i), " ".join(repr(float(v)) for v in values))
