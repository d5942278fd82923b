#!/usr/bin/env python3
"""Writes pre_geom of examples/nonconformal-block: the box [0, L]^3
(L = 2 cm). Below z = L/2 n x n x n/2 hexahedra, above it 2n x n x n/2
cells of six tetrahedra each, the two blocks with nodes of their own: at
z = L/2 they share their rows along y and differ along x. A cube
[L/4, 3L/4]^3 is the magnet (material 1), the rest iron (material 3).
With --hexa the box is one block of n x n x n hexahedra (the conforming
mesh to compare with)."""
import argparse

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cells", type=int, default=8)
    p.add_argument("--hexa", action="store_true")
    p.add_argument("--out", default="pre_geom")
    args = p.parse_args()
    n, L = args.cells, 0.02
    nx, ny, nz = n, n, n // 2
    mx = n if args.hexa else 2 * n
    half = L / 2

    def material(x, y, z):
        inside = lambda c: 0.25 * L < c < 0.75 * L
        return 1 if inside(x) and inside(y) and inside(z) else 3

    def lower(i, j, k):
        return (k * (ny + 1) + j) * (nx + 1) + i + 1
    lower_layers = 2 * nz if args.hexa else nz
    lower_count = (nx + 1) * (ny + 1) * (nz + 1)

    def upper(i, j, k):
        return lower_count + (k * (ny + 1) + j) * (mx + 1) + i + 1
    lines = ["GRID"]
    for k in range(lower_layers + 1):
        for j in range(ny + 1):
            for i in range(nx + 1):
                lines.append("%d %.17g %.17g %.17g" % (lower(i, j, k), L * i / nx, L * j / ny,
                                                       half * k / nz))
    if not args.hexa:
        for k in range(nz + 1):
            for j in range(ny + 1):
                for i in range(mx + 1):
                    lines.append("%d %.17g %.17g %.17g" % (upper(i, j, k), L * i / mx, L * j / ny,
                                                           half + half * k / nz))
    lines += ["-1", "CONC"]
    number = 0
    for k in range(lower_layers):
        for j in range(ny):
            for i in range(nx):
                number += 1
                c = [lower(i, j, k), lower(i + 1, j, k), lower(i + 1, j + 1, k), lower(i, j + 1, k),
                     lower(i, j, k + 1), lower(i + 1, j, k + 1), lower(i + 1, j + 1, k + 1),
                     lower(i, j + 1, k + 1)]
                m = material(L * (i + 0.5) / nx, L * (j + 0.5) / ny, half * (k + 0.5) / nz)
                lines.append("%d 308 %d %s" % (number, m, " ".join(map(str, c))))
    if not args.hexa:
        orders = [(0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0)]
        for k in range(nz):
            for j in range(ny):
                for i in range(mx):
                    m = material(L * (i + 0.5) / mx, L * (j + 0.5) / ny,
                                 half + half * (k + 0.5) / nz)
                    # Six tetrahedra round the cell's diagonal, one per order
                    # in which the axes are stepped, each of positive volume.
                    for o in orders:
                        c = [[0, 0, 0]]
                        for s in range(3):
                            q = list(c[-1])
                            q[o[s]] = 1
                            c.append(q)
                        d = lambda a, b: c[a][b] - c[0][b]
                        det = (d(1, 0) * (d(2, 1) * d(3, 2) - d(2, 2) * d(3, 1))
                               - d(1, 1) * (d(2, 0) * d(3, 2) - d(2, 2) * d(3, 0))
                               + d(1, 2) * (d(2, 0) * d(3, 1) - d(2, 1) * d(3, 0)))
                        if det < 0:
                            c[2], c[3] = c[3], c[2]
                        number += 1
                        ids = [upper(i + q[0], j + q[1], k + q[2]) for q in c]
                        lines.append("%d 304 %d %s" % (number, m, " ".join(map(str, ids))))
    lines.append("-1")
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")

if __name__ == "__main__":
    main()
