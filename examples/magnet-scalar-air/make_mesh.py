#!/usr/bin/env python3
# Writes pre_geom, the native hexahedral mesh of the magnet-scalar-air job:
# an 8 cm box of 16 x 16 x 16 cells of 5 mm. A magnet block (material 1,
# 4 x 4 x 1 cm, 5 < z < 6 cm) sits 1 cm above an iron block (material 3,
# 4 x 4 x 2 cm, 2 < z < 4 cm), both centred in x and y; the rest is air
# (material 2).
n, h = 16, 0.005


def node(i, j, k):
    return (k * (n + 1) + j) * (n + 1) + i + 1


with open("pre_geom", "w") as out:
    out.write("GRID\n")
    for k in range(n + 1):
        for j in range(n + 1):
            for i in range(n + 1):
                out.write("%d %.9g %.9g %.9g\n" % (node(i, j, k), i * h, j * h, k * h))
    out.write("-1\nCONC\n")
    corners = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0),
               (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
    number = 0
    for k in range(n):
        for j in range(n):
            for i in range(n):
                cx, cy, cz = (i + 0.5) * h, (j + 0.5) * h, (k + 0.5) * h
                block = 0.02 < cx < 0.06 and 0.02 < cy < 0.06
                mat = 1 if block and 0.05 < cz < 0.06 else 3 if block and 0.02 < cz < 0.04 else 2
                number += 1
                ids = " ".join(str(node(i + a, j + b, k + c)) for a, b, c in corners)
                out.write("%d 308 %d %s\n" % (number, mat, ids))
    out.write("-1\n")
