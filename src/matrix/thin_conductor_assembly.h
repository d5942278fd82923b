// The thin conductors' share of the conductivity matrix C.
#pragma once

#include <cstdint>

#include "matrix/matrix_profile.h"

// Adds d times the face matrix of every kind-5 face (property/thin_conductor.h)
// into values (and upper when not null) of the lower-triangle profile, as
// a volume conductor element adds its matrix: A_EDGE rows and columns, and
// with node potentials PHI_NODE / PHI_NODE_GIVEN rows with their member
// codes (members when not null: 2 node-edge, or +-2 by the unknowns' order
// on an asymmetric system, 1 node-node).
void assemble_thin_conductor_matrices(const _MATRIX_PROFILE* profile, double* values, double* upper,
                                      int32_t* members);
