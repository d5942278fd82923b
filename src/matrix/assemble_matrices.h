// Assembly of the linear system matrices from the element-matrix files:
// the curl-curl matrix H (or HI), the conductivity matrix C, the
// permittivity matrix E (or EI) and the gauge and charge blocks of the
// electric-potential formulations.
#pragma once

#include <cstdint>
#include <vector>

#include "matrix/matrix_profile.h"
#include "matrix/sparse_vector.h"

// A new array of nnz values (caller frees) of the curl-curl matrix from
// "element_h_matrices" (kind ELEMENT_MATRIX_H) or "element_hi_matrices"
// (ELEMENT_MATRIX_HI); magnetic scalar potential elements add their nodal
// matrices, generated surface elements their coupling (POTENTIAL 1, 3).
// The columns of given edge potentials come back as one sparse vector per
// given potential (minus the column; the caller owns them) when wanted.
double* assemble_h_matrix(const _MATRIX_PROFILE* profile, int32_t kind,
                          std::vector<_SPARSE_VECTOR*>* given_columns_out);

// Fills values (and upper, members when given) from "element_c_matrices":
// edge-edge, edge-node (member 2, or +-2 by side when asymmetric) and
// node-node (member 1) conductivity couplings of conductor elements.
void assemble_c_matrix(const _MATRIX_PROFILE* profile, double* values, double* upper, int32_t* members);

// Fills values and upper (both required) from "element_c_matrices" with the
// coupling of a transient asymmetric system (C3): the edge-edge terms of C
// on both sides, each edge-node term on the side of its node's unknown
// (values when that is the higher number, upper when the lower).
void assemble_c_matrix_3(const _MATRIX_PROFILE* profile, double* values, double* upper);

// Fills values (and upper, members when given) with the permittivity terms
// of "element_e_matrices" (kind ELEMENT_MATRIX_E) or "element_ei_matrices"
// (ELEMENT_MATRIX_EI): the edge-edge block in the full-wave AC run (AC 4),
// edge-node (member 2) and node-node (member 1) blocks in every run that
// has them.
void assemble_e_matrix(const _MATRIX_PROFILE* profile, double* values, double* upper,
                       int32_t* members, int32_t kind);

// The blocks of the electric-potential formulations (analysis variants),
// each filling values, upper and members (members may be null without
// PHI_OPTION) after clearing them; a pattern entry missing for any pair
// the walk meets ends the job as a runtime error.
//
// Variant 4, from "element_c_matrices" (conductors, slip factor in AC):
// edge-gauge couplings on the A rows in AC and on the gauge rows in a
// transient run (member 2 on the values side, -2 on the upper), gauge-PHI
// on the PHI rows (-1), gauge-gauge on both sides (1). upper is required.
void assemble_c_matrix_2(const _MATRIX_PROFILE* profile, double* values, double* upper,
                         int32_t* members);
// Variants 2 to 5, the gauge terms of "element_e_matrices" (ELEMENT_MATRIX_E)
// or "element_ei_matrices" (ELEMENT_MATRIX_EI, no upper): edge-gauge (2),
// gauge-PHI by variant (3 in variant 3, -1 in 4), gauge-gauge (1);
// variants 2 and 3 skip conductors, variant 4 keeps its gauge-gauge terms
// to the dielectrics. upper null: a symmetric system; given, every variant
// but 4 fills both sides alike.
void assemble_e_matrix_2(const _MATRIX_PROFILE* profile, double* values, double* upper,
                         int32_t* members, int32_t kind);
// Variant 6, the charge terms of "element_e_matrices" on the values side
// (both sides in a non-symmetric system): edge-charge (-2) and PHI-charge
// (-3). upper is required (left cleared in a symmetric system).
void assemble_e_matrix_3(const _MATRIX_PROFILE* profile, double* values, double* upper,
                         int32_t* members);
// Variant 6, "element_q_matrices" (node matrices): charge-charge on both
// sides (1), charge-PHI on the upper side (-1) in a symmetric system only.
// upper is required.
void assemble_q_matrix(const _MATRIX_PROFILE* profile, double* values, double* upper,
                       int32_t* members);

// The same frame over an already open element-matrix file, for tests and
// benchmarks that hold their own files; threads is the team size.
double* assemble_h_matrix_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, int32_t threads,
                               std::vector<_SPARSE_VECTOR*>* given_columns_out);
void assemble_c_matrix_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values, double* upper,
                            int32_t* members, int32_t threads);
void assemble_e_matrix_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                            double* upper, int32_t* members, int32_t threads);
void assemble_c_matrix_3_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                              double* upper, int32_t threads);
void assemble_c_matrix_2_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                              double* upper, int32_t* members, int32_t threads);
void assemble_e_matrix_2_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                              double* upper, int32_t* members, int32_t threads);
void assemble_e_matrix_3_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                              double* upper, int32_t* members, int32_t threads);
void assemble_q_matrix_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                            double* upper, int32_t* members, int32_t threads);
