// The complex system matrix of an AC run, combined from the real value
// blocks that the matrix phase stored in "system_matrices".
#pragma once

#include "io/files.h"
#include "matrix/sparse_matrix.h"

// Reads the layout head and the blocks of "system_matrices" (positioned
// right after its pattern) and sets the interleaved complex values of
// matrix (and its upper values when it is asymmetric) for angular frequency
// w: H + j HI + j w C (- w^2 E with AC 4), the couplings of PHI_OPTION by
// member code; with an analysis variant every block by its member codes,
// the gauge and charge blocks of the variant included; and the terms of the
// linear impedance faces. Nonlinear runs keep the result in
// "system_t_matrix", so the nonlinear iteration can start again from the
// linear system. The electric analyses end the job naming what is missing.
void make_ac_system_matrix(_BLOCKED_FILE* file, double w, _SPARSE_MATRIX* matrix);
