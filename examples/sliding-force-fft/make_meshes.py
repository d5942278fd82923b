# Writes the two native meshes of the sliding-force-fft example: "pre_geom"
# (the stator ring) and "rotor_mesh" (a salient rotor ring with the line element
# of material 9 that marks the sliding face's cross line).
import math

NDIV = 48          # cells round the whole turn on both sides of the gap
HEIGHT = 0.01      # m, one layer along z
STATOR_RADII = [0.040, 0.045, 0.050, 0.060]
ROTOR_RADII = [0.020, 0.030, 0.035, 0.040]


def stator_material(i, j):
    return (2, 5, 1)[i]                 # air lining the gap, stator iron, the coil's region


def rotor_material(i, j):
    # Rotor iron with air in two opposite quarters of its inner ring (two
    # salient poles), then air lining the gap.
    if i == 0 and j % 24 < 12:
        return 2
    return (4, 2, 2)[i]


def write(name, radii, material, rotor):
    nr, na = len(radii) - 1, NDIV

    def node(i, j, k):
        return (k * na + j % na) * (nr + 1) + i + 1

    pitch = 2 * math.pi / NDIV
    with open(name, "w") as out:
        out.write("GRID\n")
        for k in range(2):
            for j in range(na):
                for i in range(nr + 1):
                    out.write("%d %.17g %.17g %.17g\n" % (node(i, j, k), radii[i] * math.cos(j * pitch),
                                                          radii[i] * math.sin(j * pitch), HEIGHT * k))
        out.write("-1\nCONC\n")
        e = 0
        for j in range(na):
            for i in range(nr):
                e += 1
                corners = [node(i + di, j + dj, dk) for dk in (0, 1)
                           for di, dj in ((0, 0), (1, 0), (1, 1), (0, 1))]
                out.write("%d 308 %d %s\n" % (e, material(i, j), " ".join(map(str, corners))))
        if rotor:
            e += 1
            out.write("%d 102 9 %d %d\n" % (e, node(nr, 0, 0), node(nr, 0, 1)))
        out.write("-1\n")


write("pre_geom", STATOR_RADII, stator_material, False)
write("rotor_mesh", ROTOR_RADII, rotor_material, True)
