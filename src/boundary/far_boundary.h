// The boundary-element far boundary (FAR_BOUNDARY_CONDITION 2): every outer
// face is swept along the rays from BE_CENTER to infinity, the field there is
// expanded in NO_BE_TERMS terms per face edge (and node), and the energy of
// that exterior is one dense symmetric matrix per face. The matrices are
// computed in the element-matrix phase into the sealed work file
// "boundary_matrix" and added to the stiffness matrix in the matrix phase.
//
// Entities of one face: its edges in edge order, then (when NORMAL is not
// -1) its nodes. An entity has terms k = 0..c-1 (c = NO_BE_TERMS); term k is
// link k of its unknown list. The matrix has order D = c P (P entities) and
// is kept as its lower triangle in entity-block order: row entity p, column
// entity q <= p, row term k, column term l (l <= k when q = p).
#pragma once

#include <cstdint>

#include "fem/point.h"

struct _S_ELEMENT;
struct _MATRIX_PROFILE;

// The term tables: the integrals along a ray of products of the terms and
// their derivatives, exact rationals. A[k] = 1/(2k+3); B lower triangular
// (1 below the diagonal, (k+1)/(2k+3) on it); C symmetric (m^2 + 3m + 1,
// m = min(k, l), off the diagonal; k^2 + 3k + 1 - (k+1)(k+2)/(2k+3) on it).
double be_term_a(int32_t k);
double be_term_b(int32_t k, int32_t l);
double be_term_c(int32_t k, int32_t l);

// What the element matrices are made of: the terms per entity, whether the
// nodes carry terms, and the centre of the rays. Read from the settings of
// block "13_Boundary_Conditions" by far_boundary_settings().
struct _FAR_BOUNDARY_SETUP {
  int32_t terms;   // c, 0..10
  int32_t normal;  // 1: nodes carry terms
  MY_POINT center;
};
_FAR_BOUNDARY_SETUP far_boundary_settings();

// At one point of a face with shape values N (node_count) and derivatives
// dN (node-major {dN/du, dN/dv}): the matrix M whose columns are t_u, t_v
// and r = x - center; writes its inverse row-major into inverse (9 doubles)
// and returns det M (no test for 0; inverse is then not finite).
double boundary_element_jacobian(const _S_ELEMENT* element, const double* dN, const double* N,
                                 const MY_POINT& center, double inverse[9]);

// The values one face's matrix takes: D (D + 1) / 2.
int32_t boundary_matrix_size(const _S_ELEMENT* element, const _FAR_BOUNDARY_SETUP& setup);

// The element matrix of one face, divided by mu0, into out (at least
// boundary_matrix_size values); stores the size into count. Allocates
// nothing. Returns 1, or 0 when the face is seen from BE_CENTER partly
// edge-on or from both sides (det M changes sign or vanishes at some
// integration points, so the rays do not sweep an exterior): out is then
// undefined. A face in a plane through BE_CENTER (det M 0 at every point,
// a symmetry plane) sweeps no volume and gets a zero matrix.
int32_t boundary_element_matrix(const _S_ELEMENT* element, const _FAR_BOUNDARY_SETUP& setup,
                                double* out, int32_t* count);

// Element-matrix phase: the matrices of every face of the global
// surface-element list, computed on the job's threads, written in list order
// into "boundary_matrix" (the element-matrix file layout with kind
// ELEMENT_MATRIX_BOUNDARY, records numbered by list position, one section).
// A face that the rays do not sweep ends the job (std::invalid_argument
// naming BE_CENTER and the face's nodes).
void write_boundary_matrix_file();

// Matrix phase: adds every record of "boundary_matrix" into values (the
// lower-triangle stiffness values of profile); returns values. Only links
// with code A_EDGE take part; an entity with fewer than c links adds
// nothing. A file of another run or mesh, cut short, or with a record of the
// wrong size for its face: std::runtime_error / std::logic_error naming the
// file (rerun pre-processing).
double* make_boundary_matrix(const _MATRIX_PROFILE* profile, double* values);
