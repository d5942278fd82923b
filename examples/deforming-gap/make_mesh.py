#!/usr/bin/env python3
"""Writes pre_geom of examples/deforming-gap: a U core of iron with a
permanent magnet in its yoke and an armature across its legs, hexahedra on
a 6 x 9 x 2 grid (x, y, z; cells of 1 cm in x and z). With --gap G (metres)
the armature stands G above the legs and the two control elements are left
out: the mesh of a static run at that gap."""
import argparse

def y_lines(g):
    a, t, top = 0.03, 0.01, 0.06
    return [-0.02, 0.0, 0.01, 0.02, a, a + 0.5 * g, a + g, a + g + t,
            0.5 * (a + g + t + top), top]

def material(i, j):
    if j == 0:
        return 2
    if j == 1:
        return 2 if i in (0, 5) else (1 if i in (2, 3) else 3)
    if j <= 3:
        return 3 if i in (1, 4) else 2
    if j <= 5:
        return 5
    return 4 if j == 6 else 6

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--gap", type=float, default=None)
    p.add_argument("--out", default="pre_geom")
    args = p.parse_args()
    control = args.gap is None
    y = y_lines(0.004 if control else args.gap)
    nx, ny, nz = 6, len(y) - 1, 2
    node = lambda i, j, k: (k * (ny + 1) + j) * (nx + 1) + i + 1
    lines = ["GRID"]
    for k in range(nz + 1):
        for j in range(ny + 1):
            for i in range(nx + 1):
                lines.append("%d %r %r %r" % (node(i, j, k), 0.01 * i, y[j], 0.01 * k))
    lines += ["-1", "CONC"]
    elements = []
    def hexa(m, i0, i1, j0, j1, k0, k1):
        ids = [node(i0, j0, k0), node(i1, j0, k0), node(i1, j1, k0), node(i0, j1, k0),
               node(i0, j0, k1), node(i1, j0, k1), node(i1, j1, k1), node(i0, j1, k1)]
        elements.append("%d 308 %d %s" % (len(elements) + 1, m, " ".join(map(str, ids))))
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                hexa(material(i, j), i, i + 1, j, j + 1, k, k + 1)
    if control:
        hexa(9, 0, nx, 4, 6, 0, nz)  # over the gap
        hexa(9, 0, nx, 7, 9, 0, nz)  # over the air above the armature
    lines += elements + ["-1"]
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")

main()
