#!/usr/bin/env python3
"""Writes pre_geom: the rod of ../ac-rod cut into a ring of two halves.

The elements of the rod (material 3) whose centre lies within 1 cm of both
planes x = 0 and y = 0 become air (2); those at angles from 33.75 to 56.25
degrees round the z axis become the gap (6), a dielectric of EPS 4; those
above 56.25 degrees the second half (5). Everything else is the mesh of
ac-rod as it stands.
"""
import math
import os

here = os.path.dirname(os.path.abspath(__file__))
source = open(os.path.join(here, "..", "ac-rod", "pre_geom")).read().split("\n")
x, y, out = {}, {}, []
grid = conc = False
for line in source:
    if line == "GRID":
        grid, conc = True, False
    elif line == "CONC":
        grid, conc = False, True
    elif line == "-1":
        grid = False
    elif grid:
        f = line.split()
        if len(f) == 4:
            x[int(f[0])], y[int(f[0])] = float(f[1]), float(f[2])
    elif conc:
        f = line.split()
        if len(f) >= 3 and f[1] == "308" and f[2] == "3":
            nodes = [int(v) for v in f[3:]]
            cx = sum(x[n] for n in nodes) / 8.0
            cy = sum(y[n] for n in nodes) / 8.0
            angle = math.degrees(math.atan2(cy, cx))
            if cx < 0.01 and cy < 0.01:
                to = 2
            elif angle < 33.75:
                to = 3
            elif angle > 56.25:
                to = 5
            else:
                to = 6
            line = " ".join([f[0], "308", str(to)] + f[3:])
    out.append(line)
open(os.path.join(here, "pre_geom"), "w").write("\n".join(out))
