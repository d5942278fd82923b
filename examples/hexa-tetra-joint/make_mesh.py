#!/usr/bin/env python3
"""Writes pre_geom of examples/hexa-tetra-joint: a box of 2L x L x L
(L = 2 cm) on a grid of n cells per L. Cells with x < L are hexahedra
(material 1, the magnet), the others are split into six tetrahedra each
round the cell's diagonal (material 2, air), so that the two halves meet at
x = L with a quadrilateral against two triangles in every cell face. With
--hexa every cell is a hexahedron (the conforming mesh to compare with)."""
import argparse
import itertools

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cells", type=int, default=4)
    p.add_argument("--hexa", action="store_true")
    p.add_argument("--out", default="pre_geom")
    args = p.parse_args()
    n, L = args.cells, 0.02
    h = L / n
    nx = 2 * n
    def node(i, j, k):
        return (k * (n + 1) + j) * (nx + 1) + i + 1
    lines = ["GRID"]
    for k in range(n + 1):
        for j in range(n + 1):
            for i in range(nx + 1):
                lines.append("%d %.17g %.17g %.17g" % (node(i, j, k), h * i, h * j, h * k))
    lines += ["-1", "CONC"]
    number = 0
    for k in range(n):
        for j in range(n):
            for i in range(nx):
                material = 1 if i < n else 2
                if args.hexa or i < n:
                    number += 1
                    corners = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0),
                               (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
                    ids = [node(i + a, j + b, k + c) for a, b, c in corners]
                    lines.append("%d 308 %d %s" % (number, material, " ".join(map(str, ids))))
                    continue
                for order in itertools.permutations(range(3)):
                    c = [[0, 0, 0]]
                    for axis in order:
                        c.append(list(c[-1]))
                        c[-1][axis] = 1
                    det = (c[1][0] * (c[2][1] * c[3][2] - c[2][2] * c[3][1])
                           - c[1][1] * (c[2][0] * c[3][2] - c[2][2] * c[3][0])
                           + c[1][2] * (c[2][0] * c[3][1] - c[2][1] * c[3][0]))
                    if det < 0:
                        c[2], c[3] = c[3], c[2]
                    number += 1
                    ids = [node(i + a, j + b, k + cc) for a, b, cc in c]
                    lines.append("%d 304 %d %s" % (number, material, " ".join(map(str, ids))))
    lines.append("-1")
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")

if __name__ == "__main__":
    main()
