#!/usr/bin/env python3
# Writes pre_geom, the native hexahedral mesh of the race-track-iron job: a
# quarter (x, y >= 0) of an air box 20 cm each way round an iron plate
# 0 <= x <= 6 cm, 0 <= y <= 4 cm, -5 mm <= z <= 0 (material 3); the air is
# material 2. Cells of 5 mm (2.5 mm through the plate's thickness) over the
# plate and coil, growing by 1.6 outwards.
def axis(fine_end, step, far, growth=1.6):
    points = [0.0]
    while points[-1] < fine_end - 1e-12:
        points.append(round(points[-1] + step, 12))
    h = step
    while points[-1] < far - 1e-12:
        h *= growth
        points.append(min(far, points[-1] + h))
    return points

xs = axis(0.06, 0.005, 0.2)
ys = axis(0.04, 0.005, 0.2)
plate = [-0.005, -0.0025]
above = axis(0.03, 0.005, 0.2)
below = [-z - 0.005 for z in reversed(axis(0.005, 0.005, 0.195)[1:])]
zs = below + plate + above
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
                mat = 3 if cx < 0.06 and cy < 0.04 and -0.005 < cz < 0 else 2
                number += 1
                corners = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0),
                           (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
                ids = " ".join(str(node(i + a, j + b, k + c)) for a, b, c in corners)
                out.write("%d 308 %d %s\n" % (number, mat, ids))
    out.write("-1\n")
