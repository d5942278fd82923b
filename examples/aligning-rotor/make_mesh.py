#!/usr/bin/env python3
"""Writes pre_geom of examples/aligning-rotor: one 1 cm layer of a ring of
hexahedra about the z axis, 36 cells round, from a shaft hole of 5 mm radius
to the outer face at 7 cm. The rotor (r < 2.5 cm) holds two iron spokes
(material 4, r < 2 cm) that span 0 to 20 and 180 to 200 degrees, with air
between them and round them (material 6); one ring of gap cells (2.5 to
3.5 cm, material 5) shears as the rotor turns; the outer air (material 2)
stays where it is. One more element over a gap cell (material 9) is the
deformation's control element. The rotor's ring of air keeps the sheared
cells off the iron, whose nodal forces they would spoil."""
import math

RADII = [0.005, 0.01, 0.015, 0.02, 0.025, 0.035, 0.045, 0.055, 0.07]
SPOKE_CELLS, GAP_CELL, AROUND = 3, 4, 36


def material(i, j):
    if i < SPOKE_CELLS:
        a = 10.0 * (j + 0.5)
        return 4 if (0 < a < 20) or (180 < a < 200) else 6
    if i < GAP_CELL:
        return 6
    return 5 if i == GAP_CELL else 2


def main():
    nr = len(RADII)
    node = lambda i, j, k: (k * AROUND + j % AROUND) * nr + i + 1
    lines = ["GRID"]
    for k in range(2):
        for j in range(AROUND):
            for i, r in enumerate(RADII):
                a = 2.0 * math.pi * j / AROUND
                lines.append("%d %.17g %.17g %.17g" % (node(i, j, k), r * math.cos(a),
                                                       r * math.sin(a), 0.01 * k))
    lines += ["-1", "CONC"]
    elements = []

    def hexa(m, i, j):
        ids = [node(i + di, j + dj, k) for k in range(2)
               for di, dj in ((0, 0), (1, 0), (1, 1), (0, 1))]
        elements.append("%d 308 %d %s" % (len(elements) + 1, m, " ".join(map(str, ids))))

    for j in range(AROUND):
        for i in range(nr - 1):
            hexa(material(i, j), i, j)
    hexa(9, GAP_CELL, 0)
    lines += elements + ["-1"]
    with open("pre_geom", "w") as f:
        f.write("\n".join(lines) + "\n")


main()
