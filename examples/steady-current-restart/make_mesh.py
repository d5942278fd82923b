# Writes pre_geom: the strip of job.json, 32 x 16 hexahedra over
# 0.2 x 0.2 x 0.01 m (x along the motion, two periods of 0.1 m; y across;
# z one layer), material 1 in the first half of each period, material 2 in
# the second. The layers are those of examples/steady-current-strip.
nx, ny, length, width, thick = 32, 16, 0.2, 0.2, 0.01
per_period = 16


def node(i, j, k):
    return (k * (ny + 1) + j) * (nx + 1) + i + 1


lines = ["GRID"]
for k in range(2):
    for j in range(ny + 1):
        for i in range(nx + 1):
            lines.append(f"{node(i, j, k)} {i * length / nx!r} {j * width / ny!r} {k * thick!r}")
lines += ["-1", "CONC"]
for j in range(ny):
    for i in range(nx):
        corners = [node(i, j, 0), node(i + 1, j, 0), node(i + 1, j + 1, 0), node(i, j + 1, 0),
                   node(i, j, 1), node(i + 1, j, 1), node(i + 1, j + 1, 1), node(i, j + 1, 1)]
        material = 1 if i % per_period < per_period // 2 else 2
        lines.append(f"{j * nx + i + 1} 308 {material} " + " ".join(map(str, corners)))
lines.append("-1")
with open("pre_geom", "w") as out:
    out.write("\n".join(lines) + "\n")
