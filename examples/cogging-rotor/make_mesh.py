# Writes the two native meshes of the cogging-rotor example: "pre_geom" (the
# stator quarter) and "rotor_mesh" (the rotor quarter with the line element
# of material 9 that marks the sliding face's cross line).
import math

NDIV = 12          # cells round the quarter turn on both sides of the gap
HEIGHT = 0.01      # m, one layer along z
STATOR_RADII = [0.040, 0.045, 0.055, 0.065]
ROTOR_RADII = [0.015, 0.030, 0.036, 0.040]


def stator_material(i, j):
    if i == 0:
        return 2                        # air lining the gap
    if i == 1:
        return 3 if 4 <= j < 8 else 2   # magnet over 30-60 degrees
    return 1                            # iron yoke


def rotor_material(i, j):
    if i == 0:
        return 4                        # rotor iron
    if i == 1:
        return 4 if 2 <= j < 4 else 5   # one tooth over 15-30 degrees in a copper ring
    return 6                            # air lining the gap


def write(name, radii, material, line):
    nr, na = len(radii) - 1, NDIV + 1

    def node(i, j, k):
        return (k * na + j) * (nr + 1) + i + 1

    out = ["GRID"]
    for k in range(2):
        for j in range(na):
            for i in range(nr + 1):
                a = math.pi / 2 * j / NDIV
                out.append("%d %.17g %.17g %.17g" % (node(i, j, k), radii[i] * math.cos(a),
                                                     radii[i] * math.sin(a), HEIGHT * k))
    out += ["-1", "CONC"]
    e = 0
    for j in range(NDIV):
        for i in range(nr):
            e += 1
            ids = [node(i + di, j + dj, dk) for dk in (0, 1)
                   for di, dj in ((0, 0), (1, 0), (1, 1), (0, 1))]
            out.append("%d 308 %d %s" % (e, material(i, j), " ".join(map(str, ids))))
    if line:
        e += 1
        out.append("%d 102 9 %d %d" % (e, node(nr, 0, 0), node(nr, 0, 1)))
    out.append("-1")
    with open(name, "w") as f:
        f.write("\n".join(out) + "\n")


write("pre_geom", STATOR_RADII, stator_material, False)
write("rotor_mesh", ROTOR_RADII, rotor_material, True)
