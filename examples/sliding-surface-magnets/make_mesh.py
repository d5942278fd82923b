# Writes the two native meshes of the sliding-surface-magnets example, a
# quarter of a machine (0 to 90 degrees) in one layer of 24 cells round,
# with the writer of sliding-circuit-coil: "pre_geom" (the slotted stator)
# and "rotor_mesh" (the rotor with its surface magnets at the gap and the
# line element of material 9 that marks the sliding face's cross line).
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "sliding-circuit-coil"))
import make_meshes  # noqa: E402

make_meshes.NDIV = 24       # cells round the quarter turn on both sides of the gap
make_meshes.LAYERS = 1
make_meshes.HEIGHT = 0.01   # m
STATOR_RADII = [0.040, 0.044, 0.050, 0.060]
ROTOR_RADII = [0.015, 0.030, 0.036, 0.040]


def stator_material(i, j):
    if i == 2:
        return 1                        # iron yoke
    return 1 if j % 4 < 2 else 2        # six teeth of 7.5 degrees, slots of air between


def rotor_material(i, j):
    if i < 2:
        return 4                        # rotor iron
    if 1 <= j < 11:
        return 3                        # north pole over 3.75-41.25 degrees, at the gap
    if 13 <= j < 23:
        return 5                        # south pole over 48.75-86.25 degrees
    return 6                            # air between the poles


make_meshes.write("pre_geom", STATOR_RADII, stator_material, False)
make_meshes.write("rotor_mesh", ROTOR_RADII, rotor_material, True)
