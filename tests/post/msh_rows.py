"""Prints the node rows of one view of a Gmsh result file, read by meshio
with the geometry it belongs to: one line "X Y Z V1 V2 ..." per mesh node
that the view holds.

usage: msh_rows.py GEOMETRY RESULTS VIEW
(GEOMETRY the post geometry file, RESULTS a result file of the same run,
VIEW a node view such as TEMP-nodal-scalar-5)"""
import os
import sys
import tempfile

import meshio

geometry, results, view = sys.argv[1], sys.argv[2], sys.argv[3]
with open(geometry) as g, open(results) as r:
    text = g.read()
    views = r.read()
# The result file repeats the format header, which belongs once at the top.
views = views[views.index("$EndMeshFormat") + len("$EndMeshFormat\n"):]
with tempfile.TemporaryDirectory() as folder:
    joined = os.path.join(folder, "joined.msh")
    with open(joined, "w") as out:
        out.write(text + views)
    mesh = meshio.read(joined)
data = mesh.point_data[view]
for p, v in zip(mesh.points, data):
    values = v if getattr(v, "shape", ()) else [v]
    print(" ".join(repr(float(x)) for x in list(p) + list(values)))
