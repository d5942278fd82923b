#!/usr/bin/env python3
"""Writes COIL_geom: the ring winding (radii 1.5 to 2.5 cm, heights 1 to 2 cm)
as 32 hexahedra of material 5 in the native mesh format. Sector k has its
bottom face (nodes 1-4) in the half-plane at angle 2 pi k / 32 and its top
face (nodes 5-8) in the next, so the current runs counter-clockwise seen
from above."""
import math

SECTORS = 32
RADII = (0.015, 0.025, 0.025, 0.015)
HEIGHTS = (0.01, 0.01, 0.02, 0.02)

lines = ["GRID"]
for k in range(SECTORS):
    phi = 2 * math.pi * k / SECTORS
    for c in range(4):
        lines.append("%d %.12g %.12g %.12g" % (4 * k + c + 1, RADII[c] * math.cos(phi),
                                               RADII[c] * math.sin(phi), HEIGHTS[c]))
lines += ["-1", "CONC"]
for k in range(SECTORS):
    below = [4 * k + c + 1 for c in range(4)]
    above = [4 * ((k + 1) % SECTORS) + c + 1 for c in range(4)]
    lines.append("%d 308 5 %s" % (k + 1, " ".join(str(n) for n in below + above)))
lines.append("-1")
with open("COIL_geom", "w") as out:
    out.write("\n".join(lines) + "\n")
