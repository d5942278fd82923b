"""Prints the rows of one record group of every step of an HDF5 result file
written by the HDF5 writer set: one line "STEP ID V1 V2 ..." per row, the
step from the group /postData/step_STEP, the ids from elementID or nodeID,
the values from the named dataset.

usage: h5_steps.py FILE KIND DATASET
(KIND such as elementalData or nodalData; DATASET such as vector)"""
import sys

import h5py

path, kind, name = sys.argv[1], sys.argv[2], sys.argv[3]
with h5py.File(path, "r") as f:
    steps = sorted(int(s.split("_")[1]) for s in f["postData"].keys())
    for step in steps:
        g = f["/postData/step_%d/%s" % (step, kind)]
        ids = g["elementID"][()] if "elementID" in g else g["nodeID"][()]
        data = g[name][()].reshape(len(ids), -1)
        for i, row in zip(ids, data):
            print(step, int(i), " ".join(repr(float(v)) for v in row))
