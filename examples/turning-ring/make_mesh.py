# Writes pre_geom: the ring of job.json and the air round it, a stack of 48
# identical sectors of 7.5 degrees about the z axis (hexahedra, and wedges
# that close the stack on the axis). The ring (material 3) is 5 mm thick
# between radii of 3 and 9 cm; the air (material 2) reaches 14 cm and +-8 cm.
import math

sectors = 48
radii = [0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09, 0.11, 0.14]
heights = [-0.08, -0.04, -0.02, -0.01, 0.0, 0.0025, 0.005, 0.01, 0.015, 0.02, 0.03, 0.05, 0.08]
nr, nz = len(radii), len(heights)


def node(i, j, k):
    return (k * nr + j) * sectors + i % sectors + 1


def axis(k):
    return nz * nr * sectors + k + 1


lines = ["GRID"]
for k, z in enumerate(heights):
    for j, r in enumerate(radii):
        for i in range(sectors):
            a = 2 * math.pi * i / sectors
            lines.append(f"{node(i, j, k)} {r * math.cos(a)!r} {r * math.sin(a)!r} {z!r}")
for k, z in enumerate(heights):
    lines.append(f"{axis(k)} 0.0 0.0 {z!r}")
lines += ["-1", "CONC"]
e = 0
for k in range(nz - 1):
    for i in range(sectors):
        e += 1
        corners = [axis(k), node(i, 0, k), node(i + 1, 0, k),
                   axis(k + 1), node(i, 0, k + 1), node(i + 1, 0, k + 1)]
        lines.append(f"{e} 306 2 " + " ".join(map(str, corners)))
    for j in range(nr - 1):
        for i in range(sectors):
            e += 1
            r, z = 0.5 * (radii[j] + radii[j + 1]), 0.5 * (heights[k] + heights[k + 1])
            material = 3 if 0 < z < 0.005 and 0.03 < r < 0.09 else 2
            corners = [node(i, j, k), node(i, j + 1, k), node(i + 1, j + 1, k), node(i + 1, j, k),
                       node(i, j, k + 1), node(i, j + 1, k + 1), node(i + 1, j + 1, k + 1),
                       node(i + 1, j, k + 1)]
            lines.append(f"{e} 308 {material} " + " ".join(map(str, corners)))
lines.append("-1")
with open("pre_geom", "w") as out:
    out.write("\n".join(lines) + "\n")
