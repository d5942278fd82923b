#!/usr/bin/env python3
"""Writes pre_geom of examples/plunger-actuator: a quarter (x, y >= 0) of an
air box reaching 10 cm each way with an iron pole (material 1, a 2 x 2 cm
square core from z = -5 cm up to its face at z = 0) inside a coil that is not
meshed, and an iron plunger of the same section (material 4) 4 mm above the
pole face, 15 mm tall. The air round the coil (x, y < 4 cm, -3.5 cm < z < 0,
outside the pole) is material 2, where the coil's field is taken. The
plunger moves along z with the air beside it (material 6, both is_RIGID);
the gap under it (material 5) and the air over it (material 7) stretch, each
spanned by one control element (material 9). With --gap G (metres) the
plunger stands G above the pole and the control elements are left out: the
mesh of a static run at that gap."""
import argparse

XY = [0.0, 0.005, 0.01, 0.015, 0.02, 0.025, 0.03, 0.035, 0.04, 0.055, 0.075, 0.1]


def z_lines(g):
    below = [-0.1, -0.07, -0.05] + [-0.035 + 0.005 * k for k in range(8)]
    top = g + 0.015
    return below[:-1] + [0.0, 0.5 * g, g, g + 0.005, g + 0.01, top,
                         0.5 * (top + 0.039), 0.039, 0.055, 0.075, 0.1]


def material(x, y, z, g):
    pole = x < 0.01 and y < 0.01
    if z < 0.0:
        if pole and z > -0.05:
            return 1
        if z > -0.035 and x < 0.04 and y < 0.04 and not pole:
            return 2
        return 3
    if z < g:
        return 5
    if z < g + 0.015:
        return 4 if pole else 6
    if z < 0.039:
        return 7
    return 3


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--gap", type=float, default=None)
    p.add_argument("--out", default="pre_geom")
    args = p.parse_args()
    control = args.gap is None
    g = 0.004 if control else args.gap
    zs = z_lines(g)
    n = len(XY)
    node = lambda i, j, k: (k * n + j) * n + i + 1
    lines = ["GRID"]
    for k, z in enumerate(zs):
        for j, y in enumerate(XY):
            for i, x in enumerate(XY):
                lines.append("%d %.12g %.12g %.12g" % (node(i, j, k), x, y, z))
    lines += ["-1", "CONC"]
    elements = []

    def hexa(m, i0, i1, j0, j1, k0, k1):
        ids = [node(i0, j0, k0), node(i1, j0, k0), node(i1, j1, k0), node(i0, j1, k0),
               node(i0, j0, k1), node(i1, j0, k1), node(i1, j1, k1), node(i0, j1, k1)]
        elements.append("%d 308 %d %s" % (len(elements) + 1, m, " ".join(map(str, ids))))

    for k in range(len(zs) - 1):
        for j in range(n - 1):
            for i in range(n - 1):
                c = [0.5 * (XY[i] + XY[i + 1]), 0.5 * (XY[j] + XY[j + 1]),
                     0.5 * (zs[k] + zs[k + 1])]
                hexa(material(c[0], c[1], c[2], g), i, i + 1, j, j + 1, k, k + 1)
    if control:
        k0 = zs.index(0.0)
        hexa(9, 0, n - 1, 0, n - 1, k0, k0 + 2)          # the gap
        hexa(9, 0, n - 1, 0, n - 1, k0 + 5, k0 + 7)      # the air over the plunger
    lines += elements + ["-1"]
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")


main()
