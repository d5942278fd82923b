// Thin conductors: a conducting sheet of thickness d represented by faces of
// the mesh (surfaces of kind 5). Its conductivity enters the conductivity
// matrix as d times the surface form of the volume conductor matrix.
#pragma once

#include <cstdint>

struct _S_ELEMENT;

// Largest packed face matrix: 12 edges and 9 nodes.
constexpr int32_t THIN_CONDUCTOR_BUFFER = (12 + 9) * (12 + 9 + 1) / 2;

// Packed lower triangle over the face's edges, then (with_nodes) its nodes:
//   edge-edge  integral of (sigma w_i) . w_j,
//   node-edge  integral of (sigma g_k) . w_j,
//   node-node  integral of (sigma g_k) . g_l,
// w the in-surface edge vectors, g the surface gradients of the node
// functions, sigma the sheet's conductivity tensor; not scaled by d. Returns
// the entry count; stores the face area in s->area. Serial code only (the
// surface-evaluation scratch).
int32_t integrate_s_element_matrix(_S_ELEMENT* s, bool with_nodes, double* K);

// The same with sigma the identity (w_i . w_j, g_k . w_j, g_k . g_l): the
// face matrix of any surface kind, the integral of |A_t|^2 as a quadratic
// form. Stores the area; serial code only.
int32_t integrate_s_element_plain_matrix(_S_ELEMENT* s, bool with_nodes, double* K);

// The sheet thickness of a kind-5 face.
double thin_conductor_thickness(const _S_ELEMENT* s);

// At the reference point (u, v) of a kind-5 face, from the present solution:
//   E = -(sum_i s_i a_i w_i + sum_k phi_k g_k),
// a_i the rate of A on edge i (node_unknown_value), s_i its direction in the
// face, phi_k the node potentials (with nodal potentials only); J = sigma E
// (A/m2; the sheet current is d J in A/m) and Q = J . E (W/m3), also
// returned. All 0 in static runs, where no eddy current flows. Serial code
// only (the surface-evaluation scratch, left at (u, v)).
double thin_conductor_current_density_at(const _S_ELEMENT* s, double u, double v, double J[3],
                                         double* Q);

// Cycle-average Joule power of all thin conductors of an AC solution x
// (pairs re, im per unknown) at omega:
//   P_face = omega^2 Re(a^H K a) d / 2, a the complex edge values (and node
// potentials);
// added to per_material[k] for surface material k (smat_properties order)
// and written to per_face (kind-5 faces in table order) when not null.
// Returns the total.
double thin_conductor_losses(double omega, const double* x, double* per_material, double* per_face);

// Joule power of all thin conductors at the current time-domain solution:
//   P_face = d a^T K a = d integral of E . (sigma E) over the face,
// a the edge values of the rate of A (and the node potentials), E = -a.w -
// V grad N; per material and per face as thin_conductor_losses. Returns the
// total.
double thin_conductor_joule_power(double* per_material, double* per_face);

struct _MESHED_MODEL;

// A sheet on a face between two conducting volume elements would add its
// conduction to theirs: ends the job (logic error naming the surface
// material and the face).
void refuse_thin_conductors_between_conductors(const _MESHED_MODEL* model);
