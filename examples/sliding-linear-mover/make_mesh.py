# Writes the two native meshes of the sliding-linear-mover example:
# "pre_geom" (the stator: an air lining at the gap, the magnet row, the
# iron yoke) and "rotor_mesh" (the mover: its iron back, the row with the
# tooth, the air at the gap, and the line element of material 9 that marks
# the sliding face's cross line at x = 0). One period of 60 mm along x in
# 12 cells of 5 mm, one layer of 10 mm along z.
NDIV = 12          # cells along x on both sides of the gap
PERIOD = 0.06      # m
DEPTH = 0.01       # m, one layer along z
STATOR_ROWS = [0.020, 0.022, 0.026, 0.036]
MOVER_ROWS = [0.0, 0.010, 0.016, 0.020]


def stator_material(i, j):
    if i == 0:
        return 2                        # air lining the gap
    if i == 1:
        return 3 if 4 <= j < 8 else 2   # magnet over x = 20-40 mm
    return 1                            # iron yoke


def mover_material(i, j):
    if i == 0:
        return 4                        # the mover's iron back
    if i == 1:
        return 4 if 2 <= j < 4 else 2   # one tooth over x = 10-20 mm
    return 2                            # air lining the gap


def write(name, rows, material, line):
    ny, nx = len(rows), NDIV + 1

    def node(i, j, k):
        return (k * nx + j) * ny + i + 1

    out = ["GRID"]
    for k in range(2):
        for j in range(nx):
            for i in range(ny):
                out.append("%d %.17g %.17g %.17g" % (node(i, j, k), PERIOD * j / NDIV, rows[i],
                                                     DEPTH * k))
    out += ["-1", "CONC"]
    e = 0
    for j in range(NDIV):
        for i in range(ny - 1):
            e += 1
            ids = [node(i + di, j + dj, dk) for dk in (0, 1)
                   for di, dj in ((0, 0), (0, 1), (1, 1), (1, 0))]
            out.append("%d 308 %d %s" % (e, material(i, j), " ".join(map(str, ids))))
    if line:
        e += 1
        out.append("%d 102 9 %d %d" % (e, node(ny - 1, 0, 0), node(ny - 1, 0, 1)))
    out.append("-1")
    with open(name, "w") as f:
        f.write("\n".join(out) + "\n")


write("pre_geom", STATOR_ROWS, stator_material, False)
write("rotor_mesh", MOVER_ROWS, mover_material, True)
