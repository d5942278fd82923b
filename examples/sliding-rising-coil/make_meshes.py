# Writes the two native meshes of the sliding-rising-coil example, a
# quarter of a machine (0 to 90 degrees): "pre_geom" (the stator rings) and
# "rotor_mesh" (the rotor rings with the line elements of material 9, one a
# layer, that mark the sliding face's cross line at angle 0).
import math

NDIV = 6           # cells round the quarter on both sides of the gap
LAYERS = 4         # cell layers along z
HEIGHT = 0.04      # m
STATOR_RADII = [0.04, 0.05, 0.06, 0.07]
ROTOR_RADII = [0.02, 0.03, 0.04]


def stator_material(i, j):
    return (5, 2, 1)[i]                 # air lining the gap, the coil's region, the yoke


def rotor_material(i, j):
    return (4, 5)[i]                    # conducting rotor iron, air lining the gap


def write(name, radii, material, rotor):
    nr, na = len(radii) - 1, NDIV + 1

    def node(i, j, k):
        return (k * na + j) * (nr + 1) + i + 1

    with open(name, "w") as out:
        out.write("GRID\n")
        for k in range(LAYERS + 1):
            for j in range(na):
                a = 0.5 * math.pi * j / NDIV
                for i in range(nr + 1):
                    out.write("%d %.17g %.17g %.17g\n" % (node(i, j, k), radii[i] * math.cos(a),
                                                          radii[i] * math.sin(a), HEIGHT * k / LAYERS))
        out.write("-1\nCONC\n")
        e = 0
        for k in range(LAYERS):
            for j in range(NDIV):
                for i in range(nr):
                    e += 1
                    corners = [node(i + di, j + dj, k + dk) for dk in (0, 1)
                               for di, dj in ((0, 0), (1, 0), (1, 1), (0, 1))]
                    out.write("%d 308 %d %s\n" % (e, material(i, j), " ".join(map(str, corners))))
        if rotor:
            for k in range(LAYERS):
                e += 1
                out.write("%d 102 9 %d %d\n" % (e, node(nr, 0, k), node(nr, 0, k + 1)))
        out.write("-1\n")


# material(i, j): the material of ring i, cell j round the quarter.
if __name__ == "__main__":
    write("pre_geom", STATOR_RADII, stator_material, False)
    write("rotor_mesh", ROTOR_RADII, rotor_material, True)
