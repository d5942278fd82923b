"""Writes a Gmsh mesh with meshio in the formats the mesh input converts.

usage: write_foreign_meshes.py MESH.msh BASE

Points and lines are left out. Each cell block keeps its physical tag: as
the property id of the NASTRAN cards, as element sets "P<tag>" of the
ABAQUS file. Three NASTRAN files: large-field grids with small-field
cards (BASE.nas), small-field grids with large-field cards (BASE_small.nas;
small-field cards for elements of more than 10 nodes, whose large-field
cards meshio writes past column 80) and free-field grids (BASE_free.nas). meshio names second-order solid
cards "CHEXA_", "CTETRA_"..., names no NASTRAN card has, and surfaces of
the ABAQUS file by plane elements: the names are put right.
"""
import re
import sys

import meshio
import numpy as np

mesh = meshio.read(sys.argv[1])
base = sys.argv[2]
cells, tags = [], []
for block, tag in zip(mesh.cells, mesh.cell_data["gmsh:physical"]):
    if block.type in ("vertex", "line", "line3"):
        continue
    cells.append((block.type, block.data))
    tags.append(np.asarray(tag, dtype=int))

most_nodes = max(data.shape[1] for _, data in cells)
for suffix, grids, cards in (("", "fixed-large", "fixed-small"),
                             ("_small", "fixed-small",
                              "fixed-large" if most_nodes <= 10 else "fixed-small"),
                             ("_free", "free", "fixed-small")):
    name = base + suffix + ".nas"
    meshio.write(name, meshio.Mesh(mesh.points, cells, cell_data={"nastran:ref": tags}),
                 file_format="nastran", point_format=grids, cell_format=cards)
    with open(name) as f:
        text = f.read()
    text = re.sub(r"^(C[A-Z]+)_(\*?)", lambda m: m.group(1) + m.group(2) + " ",
                  text, flags=re.M)
    with open(name, "w") as f:
        f.write(text)

sets = {}
for i, tag in enumerate(tags):
    for value in np.unique(tag):
        members = sets.setdefault("P%d" % value, [np.array([], dtype=int)] * len(cells))
        members[i] = np.nonzero(tag == value)[0]
meshio.write(base + ".inp", meshio.Mesh(mesh.points, cells, cell_sets=sets), file_format="abaqus")
# meshio names quadrangles and 6-node triangles by plane elements (CAX4P,
# CPE6); the surfaces of a solid are shells.
with open(base + ".inp") as f:
    text = f.read()
text = text.replace("TYPE=CAX4P\n", "TYPE=S4R\n").replace("TYPE=CPE6\n", "TYPE=STRI65\n")
with open(base + ".inp", "w") as f:
    f.write(text)
