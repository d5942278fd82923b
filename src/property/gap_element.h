// Gap elements: a thin layer of thickness d and permeability mu represented
// by one face of the mesh (a surface of kind 4). Magnetically the layer adds
// its reluctance to the flux that crosses it; the face's edge unknowns carry
// the term.
#pragma once

#include <cstdint>

struct _MESHED_MODEL;
struct _S_REGION;

// Packed lower triangle (row i, column j <= i at i(i+1)/2 + j) of the E x E
// edge matrix of the gap face, E its edge count:
//   M(j, k) = (d / mu) * integral over the face of curl_n(N_j) curl_n(N_k),
// curl_n the normal curl of the face's edge basis. values takes at least
// E(E+1)/2 doubles; *count receives E(E+1)/2. Zero thickness gives zeros.
void gap_element_matrix(const _S_REGION* region, double* values, int32_t* count);

// B = B_n n/|n| of the layer at the face point (u, v), from the face's edge
// unknowns of the main solution: B_n = sum_i s_i a_i curl_n(N_i).
void gap_element_flux_output(const _S_REGION* region, double u, double v, double B[3]);

// How the face nodes of one side (0 A, 1 B) of a gap region stand to the
// face: far when the side lies beyond the partner face of a face in the
// periodic boundary; then a vector v at the face is R v at that side, and
// the field there has the sign of the periodic condition (-1 antiperiodic).
struct _GAP_SIDE_TURN {
  bool far;
  double R[3][3];
  double sign;
};
void gap_side_turn(const _S_REGION* region, int32_t side, _GAP_SIDE_TURN* turn);

// The Maxwell stress that the layer passes between its two sides, lumped to
// the face nodes: forces[3 k + s] (k < node count of the face, s the global
// component, N) is the force on the side-A copy of face node k; the side-B
// copy takes -forces[3 k + s] (a far side takes them turned by R). The layer's field is B' = B_n e + mu H_t
// (e the unit normal t_u x t_v, B_n and the tangential H_t the means over
// the sides present, B_n 0 on a B.n = 0 plane, H_t 0 on an H x n = 0 plane):
//   F_k = - int N_k T' e dA,   T' = H' (x) B' - (B'.H' / 2) I.
// A region with no side gives zeros. Not re-entrant (the point mapping of
// the volume elements uses shared scratch).
void gap_element_nodal_forces(const _S_REGION* region, double* forces);
