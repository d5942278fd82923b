#!/usr/bin/env python3
"""Writes pre_geom.dat: a copper bar 1 cm x 1 cm x 10 cm along z as two MARC
meshes, z < 5 cm (nodes 1..) and z > 5 cm (nodes 1001..), each with its own
nodes on the joint z = 5 cm, tied node to node by servo links. The quads of
z = 0 are SMAT 7, of z = 10 cm SMAT 8."""

N, LAYERS, W, L = 2, 5, 0.01, 0.1  # cells across, layers per half, metres


def node(half, i, j, k):
    return 1000 * half + (k * (N + 1) + j) * (N + 1) + i + 1


lines = ["title copper bar in two halves", "connectivity", " 0 0 1 0 0 1"]
e = 0
for half in range(2):
    for k in range(LAYERS):
        for j in range(N):
            for i in range(N):
                e += 1
                corners = [node(half, i, j, k), node(half, i + 1, j, k),
                           node(half, i + 1, j + 1, k), node(half, i, j + 1, k),
                           node(half, i, j, k + 1), node(half, i + 1, j, k + 1),
                           node(half, i + 1, j + 1, k + 1), node(half, i, j + 1, k + 1)]
                lines.append(f"{e} 113 " + " ".join(map(str, corners)))
for side in range(2):
    lines += ["connectivity", f" 0 0 1 0 0 {7 + side}"]
    k = 0 if side == 0 else LAYERS
    for j in range(N):
        for i in range(N):
            e += 1
            quad = [node(side, i, j, k), node(side, i + 1, j, k),
                    node(side, i + 1, j + 1, k), node(side, i, j + 1, k)]
            lines.append(f"{e} 111 " + " ".join(map(str, quad)))
count = 2 * (LAYERS + 1) * (N + 1) ** 2
lines += ["coordinates", f" 3 {count}"]
for half in range(2):
    for k in range(LAYERS + 1):
        for j in range(N + 1):
            for i in range(N + 1):
                z = (half * LAYERS + k) * L / (2 * LAYERS)
                lines.append(f"{node(half, i, j, k)} {i * W / N:.6g} {j * W / N:.6g} {z:.6g}")
# Each node of the upper half's joint face takes the value of its twin.
lines += ["servo link", f" {(N + 1) ** 2}"]
for j in range(N + 1):
    for i in range(N + 1):
        lines.append(f" 1 1 {node(1, i, j, 0)} 1 {node(0, i, j, LAYERS)}")
        lines.append(" 1.0")
with open("pre_geom.dat", "w") as out:
    out.write("\n".join(lines) + "\n")
