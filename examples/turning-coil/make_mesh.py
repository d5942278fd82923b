#!/usr/bin/env python3
# Writes pre_geom, the native hexahedral mesh of the turning-coil job: the half
# x >= 0 of an air box reaching 20 cm each way. The air round the coils
# (x < 7 cm, |y| < 7 cm, |z| < 5 cm) is material 2, where the coils' field is
# taken; the rest of the air is material 3. Cells of 1 cm near the coils,
# growing by 1.6 outwards.
def axis(fine_end, step, far, growth=1.6):
    points = [0.0]
    while points[-1] < fine_end - 1e-12:
        points.append(round(points[-1] + step, 12))
    h = step
    while points[-1] < far - 1e-12:
        h *= growth
        points.append(min(far, points[-1] + h))
    return points

def both_ways(points):
    return [-p for p in reversed(points[1:])] + points

xs = axis(0.07, 0.01, 0.2)
ys = both_ways(xs)
zs = both_ways(axis(0.05, 0.01, 0.2))
nx, ny, nz = len(xs), len(ys), len(zs)

def node(i, j, k):
    return (k * ny + j) * nx + i + 1

def material(x, y, z):
    return 2 if x < 0.07 and abs(y) < 0.07 and abs(z) < 0.05 else 3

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
                number += 1
                corners = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0),
                           (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
                ids = " ".join(str(node(i + a, j + b, k + c)) for a, b, c in corners)
                out.write("%d 308 %d %s\n" % (number, material(cx, cy, cz), ids))
    out.write("-1\n")
