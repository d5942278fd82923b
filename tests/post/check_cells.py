"""Reads a mesh with meshio and checks every cell: positive volume (solids)
or area (surfaces) of its corners, and every second-order node at the middle
of its edge, face or cell in meshio's (VTK) node order.

usage: check_cells.py FILE WEDGE_SIGN    (WEDGE_SIGN 1 for Gmsh, NASTRAN and
ABAQUS files, -1 for XDMF, whose wedge base faces away from the top)
Prints one line "TYPE COUNT" per cell block; exits 1 with a message on the
first bad cell."""
import sys

import meshio
import meshio._mesh
import meshio.xdmf.main
import numpy as np

# Some meshio releases lack the second-order cells in two of their tables;
# the counts are those of the XDMF and VTK cell definitions.
for kind, dim in (("pyramid13", 3), ("wedge15", 3), ("hexahedron27", 3), ("quad9", 2)):
    meshio._mesh.topological_dimension.setdefault(kind, dim)

# meshio's reader of XDMF mixed topologies knows only first-order cells;
# this translation is the same with the node counts of every XDMF cell.
XDMF_CELLS = {4: ("triangle", 3), 5: ("quad", 4), 6: ("tetra", 4), 7: ("pyramid", 5), 8: ("wedge", 6),
              9: ("hexahedron", 8), 35: ("quad9", 9), 36: ("triangle6", 6), 37: ("quad8", 8),
              38: ("tetra10", 10), 39: ("pyramid13", 13), 40: ("wedge15", 15), 48: ("hexahedron20", 20),
              50: ("hexahedron27", 27)}


def translate_mixed_cells(data):
    blocks = {}
    r = 0
    while r < len(data):
        kind, nodes = XDMF_CELLS[int(data[r])]
        blocks.setdefault(kind, []).append(data[r + 1:r + 1 + nodes])
        r += 1 + nodes
    return [meshio.CellBlock(kind, np.array(cells)) for kind, cells in blocks.items()]


meshio.xdmf.main.translate_mixed_cells = translate_mixed_cells

FACES = {
    "tetra": [(0, 2, 1), (0, 1, 3), (1, 2, 3), (0, 3, 2)],
    "pyramid": [(0, 3, 2, 1), (0, 1, 4), (1, 2, 4), (2, 3, 4), (3, 0, 4)],
    "wedge": [(0, 2, 1), (3, 4, 5), (0, 1, 4, 3), (1, 2, 5, 4), (2, 0, 3, 5)],
    "hexahedron": [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)],
}
HEX_EDGES = [(0, 1), (1, 2), (2, 3), (3, 0), (4, 5), (5, 6), (6, 7), (7, 4), (0, 4), (1, 5), (2, 6), (3, 7)]
QUADRATIC = {  # type: (linear type, corners, mid-node corner sets)
    "tetra10": ("tetra", 4, [(0, 1), (1, 2), (2, 0), (0, 3), (1, 3), (2, 3)]),
    "pyramid13": ("pyramid", 5, [(0, 1), (1, 2), (2, 3), (3, 0), (0, 4), (1, 4), (2, 4), (3, 4)]),
    "wedge15": ("wedge", 6, [(0, 1), (1, 2), (2, 0), (3, 4), (4, 5), (5, 3), (0, 3), (1, 4), (2, 5)]),
    "hexahedron20": ("hexahedron", 8, HEX_EDGES),
    "hexahedron27": ("hexahedron", 8, HEX_EDGES + [(0, 3, 7, 4), (1, 2, 6, 5), (0, 1, 5, 4), (2, 3, 7, 6),
                                                   (0, 1, 2, 3), (4, 5, 6, 7), tuple(range(8))]),
    "triangle6": ("triangle", 3, [(0, 1), (1, 2), (2, 0)]),
    "quad8": ("quad", 4, [(0, 1), (1, 2), (2, 3), (3, 0)]),
    "quad9": ("quad", 4, [(0, 1), (1, 2), (2, 3), (3, 0), (0, 1, 2, 3)]),
}


def volume(p, faces):
    g = p.mean(axis=0)
    v = 0.0
    for f in faces:
        for k in range(1, len(f) - 1):
            v += np.linalg.det(np.array([p[f[0]] - g, p[f[k]] - g, p[f[k + 1]] - g])) / 6.0
    return v


def area(p):
    n = np.zeros(3)
    for k in range(1, len(p) - 1):
        n += np.cross(p[k] - p[0], p[k + 1] - p[0]) / 2.0
    return np.linalg.norm(n)


def main():
    mesh = meshio.read(sys.argv[1])
    wedge_sign = float(sys.argv[2])
    for block in mesh.cells:
        kind, cells = block.type, block.data
        linear, corners, mids = QUADRATIC.get(kind, (kind, cells.shape[1], []))
        for c, cell in enumerate(cells):
            p = mesh.points[cell]
            for m, nodes in enumerate(mids):
                if np.linalg.norm(p[corners + m] - p[list(nodes)].mean(axis=0)) > 1e-9:
                    sys.exit(f"{kind} cell {c}: node {corners + m} is not at the middle of {nodes}")
            if linear in FACES:
                v = volume(p[:corners], FACES[linear]) * (wedge_sign if linear == "wedge" else 1.0)
                if not v > 0.0:
                    sys.exit(f"{kind} cell {c}: volume {v}")
            elif linear in ("triangle", "quad") and not area(p[:corners]) > 0.0:
                sys.exit(f"{kind} cell {c}: zero area")
        print(kind, len(cells))


main()
