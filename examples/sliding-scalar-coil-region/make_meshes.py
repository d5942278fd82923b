# Writes the two native meshes of the sliding-scalar-coil-region example, a
# quarter of a machine (0 to 90 degrees), with the writer of
# sliding-circuit-coil: "pre_geom" (its stator rings) and "rotor_mesh" (the
# rotor rings, an iron segment of three cells in the inner one, with the
# line elements of material 9, one a layer, that mark the sliding face's
# cross line at angle 0).
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "sliding-circuit-coil"))
import make_meshes  # noqa: E402


def rotor_material(i, j):
    if i == 0:
        return 4 if j < 3 else 5        # the iron segment (0 to 45 degrees) in air
    return 5                            # air lining the gap


make_meshes.write("pre_geom", make_meshes.STATOR_RADII, make_meshes.stator_material, False)
make_meshes.write("rotor_mesh", make_meshes.ROTOR_RADII, rotor_material, True)
