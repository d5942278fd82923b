# Writes pre_geom: the strip of job.json, 16 x 16 hexahedra over
# 0.1 x 0.2 x 0.01 m (x along the motion, one period; y across; z one layer),
# material 1 in the columns x < 0.05 m, material 2 in the others.
nx, ny, length, width, thick = 16, 16, 0.1, 0.2, 0.01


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
        lines.append(f"{j * nx + i + 1} 308 {1 if i < nx // 2 else 2} " + " ".join(map(str, corners)))
lines.append("-1")
with open("pre_geom", "w") as out:
    out.write("\n".join(lines) + "\n")
