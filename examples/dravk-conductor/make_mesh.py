#!/usr/bin/env python3
# Writes pre_geom.dvk, the mesh of the dc-conductor job in the DRAVK layout:
# an air box 10 x 3 x 3 cm of 1 cm hexahedra (material 2) round a bar of
# 1 x 1 cm section along x (material 1), and the bar's end face at x = 10 cm
# (surface 7). Node block 12 and element block 13 in their fixed columns.
nx, ny, nz = 11, 4, 4  # nodes along each axis, 1 cm apart


def node(i, j, k):
    return (k * ny + j) * nx + i + 1


with open("pre_geom.dvk", "w") as out:
    out.write(" 1\nVERSION  11.0 DATE 2026/12/19 TIME 12:00:00\n 2\n dc conductor\n 3\n \n")
    out.write("12\n")
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                out.write("  %8d       0       0  000000       %13.5e%13.5e%13.5e\n"
                          % (node(i, j, k), 0.01 * i, 0.01 * j, 0.01 * k))
    out.write("-1\n13\n")
    n = 0
    for k in range(nz - 1):
        for j in range(ny - 1):
            for i in range(nx - 1):
                n += 1
                mat = 1 if j == 1 and k == 1 else 2
                corners = [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
                           node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1),
                           node(i, j + 1, k + 1)]
                out.write("  %8d%6d%8d%8d" % (n, 308, mat, mat) + "".join("%8d" % c for c in corners[:6])
                          + "\n        " + "".join("%8d" % c for c in corners[6:]) + "\n")
    n += 1
    face = [node(10, 1, 1), node(10, 2, 1), node(10, 2, 2), node(10, 1, 2)]
    out.write("  %8d%6d%8d%8d" % (n, 204, 7, 7) + "".join("%8d" % c for c in face) + "\n")
    out.write("-1\n99\n")
