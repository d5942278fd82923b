// The potential formulation, gauge and matrix-form settings of block
// "3_Potential_Gauge_Conditions", read by the mesh, unknown-numbering,
// assembly, solver and post-processing code for the whole job.
#pragma once

#include <cstdint>

// 1: conductors carry edge unknowns only (POTENTIAL 0, 1); 0: they also
// carry node scalar potentials (POTENTIAL 2 to 4). Later readers may clear it.
extern int32_t potential_without_phi;
// The same choice as given; no other reader changes it.
extern int32_t potential_without_phi_input;
// 1 (POTENTIAL 1, 3): node potentials carry the field in flagged regions.
extern int32_t potential_option_b;
// 1 (POTENTIAL 4): the conductivity matrix keeps its node-node terms only.
extern int32_t potential_option_c;
// Element set of the nodal force (NODAL_FORCE_OPTION).
extern int32_t nodal_force_option;
// C-E member option: PHI_OPTION with STEADY_CURRENT, 1 for a nonzero
// analysis_variant, else 0.
extern int32_t phi_option;
// Frame of the layered steady-current meshes, and the working copy the
// up-wind assembly may clear.
extern int32_t fixed_coordinate;
extern int32_t fixed_coordinate_copy;
// Tree gauge: -1 none, 0 uniform, 1 to 3 along an axis, 4 sliding faces.
extern int32_t tree_gauge;
// 1: the system matrix is non-symmetric (MATRIX_ASYMMETRICITY or steady
// current).
extern int32_t matrix_asymmetric;

// Restores the start state: the three formulation switches
// potential_without_phi, potential_without_phi_input and phi_option 1,
// everything else 0.
void free_potential_gauge();
