#!/usr/bin/env python3
# Writes pre_geom, the native hexahedral mesh of the moving-coil-generator job:
# a quarter (x, y >= 0) of an air box reaching 20 cm each way. The air round
# the coils (x, y < 6 cm, |z| < 9 cm) is material 2, where the coils' field
# is taken; the rest is material 3. Cells of 1.5 cm near the coils, growing by
# 1.6 outwards.
def axis(fine_end, step, far, growth=1.6):
    points = [0.0]
    while points[-1] < fine_end - 1e-12:
        points.append(round(points[-1] + step, 12))
    h = step
    while points[-1] < far - 1e-12:
        h *= growth
        points.append(min(far, points[-1] + h))
    return points

xs = axis(0.06, 0.015, 0.2)
ys = xs
up = axis(0.09, 0.015, 0.2)
zs = [-z for z in reversed(up[1:])] + up
nx, ny, nz = len(xs), len(ys), len(zs)

def node(i, j, k):
    return (k * ny + j) * nx + i + 1

with open("pre_geom", "w") as out:
    out.write("GRID\n")
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                out.write("%d %.9g %.9g %.9g\n" % (node(i, j, k), xs[i], ys[j], zs[k]))
    out.write("-1\nCONC\n")
    number = 0
    for k in range(nz - 1):
        for j in range(ny - 1):
            for i in range(nx - 1):
                cx, cy, cz = (xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2, (zs[k] + zs[k + 1]) / 2
                mat = 2 if cx < 0.06 and cy < 0.06 and abs(cz) < 0.09 else 3
                number += 1
                corners = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0),
                           (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
                ids = " ".join(str(node(i + a, j + b, k + c)) for a, b, c in corners)
                out.write("%d 308 %d %s\n" % (number, mat, ids))
    out.write("-1\n")
