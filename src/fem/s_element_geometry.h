// Geometry of surface elements at a reference point (u, v): the point, the
// tangents t_u = sum dN_i/du X_i and t_v, the surface Jacobian
// J = |t_u x t_v|, the unit normal (t_u x t_v)/J (following the node order),
// the in-surface edge vectors and the surface gradients of the shape
// functions; the area and the centre.
//
// s_element_shape_and_normal and s_element_center write shared scratch and run
// in serial code only; s_element_area, s_element_jacobian and s_element_point
// are re-entrant. A degenerate element (J = 0) gives non-finite normals.
#pragma once

#include <cstdint>

#include "fem/point.h"

struct _S_ELEMENT;

constexpr int32_t MAX_S_ELEMENT_NODES = 9;
constexpr int32_t MAX_S_ELEMENT_EDGES = 12;

struct _S_ELEMENT_SCRATCH {
  double shape_values[10];
  double shape_derivatives[MAX_S_ELEMENT_NODES][2];
  double edge_basis[MAX_S_ELEMENT_EDGES][2];   // reference (W_u, W_v)
  MY_POINT edge_vectors[MAX_S_ELEMENT_EDGES];  // in the surface, global components
  MY_POINT node_gradients[MAX_S_ELEMENT_NODES];
  MY_POINT normal;
  double s_jacobian;
};

// The last surface evaluation; valid directly after the call that filled it.
extern _S_ELEMENT_SCRATCH s_element_scratch;
// Shape values at the reference centre, written by s_element_center.
extern double s_center_scratch[10];

// Area by the active surface rule; also stored in s->area.
double s_element_area(_S_ELEMENT* s);
// out := sum N_i X_i at the type's reference centre.
void s_element_center(const _S_ELEMENT* s, MY_POINT* out);
// J = |t_u x t_v| from the derivative pairs dN (u and v are not used).
double s_element_jacobian(const _S_ELEMENT* s, double u, double v, const double* dN);
// out := sum N_i X_i for given shape values.
void s_element_point(const _S_ELEMENT* s, const double* N, MY_POINT* out);
// Fills s_element_scratch at (u, v): shape values, derivative pairs,
// reference edge pairs, normal and J, edge vectors ((W_u t_v - W_v t_u)/J) x n
// and, when with_gradients is non-zero, the node gradients
// ((dN/du t_v - dN/dv t_u)/J) x n.
void s_element_shape_and_normal(const _S_ELEMENT* s, double u, double v, int32_t with_gradients);

// The per-point function of integrate_on_s_element: writes m values into tmp.
typedef void (*S_ELEMENT_POINT_ROUTINE)(const _S_ELEMENT* s, double u, double v, double* tmp,
                                        void* data);
// acc[m] := sum over the points of the element type's active rule of
// w_i f(s, u_i, v_i, tmp, data). Re-entrant when f is.
void integrate_on_s_element(const _S_ELEMENT* s, S_ELEMENT_POINT_ROUTINE f, int32_t m, double* acc,
                            double* tmp, void* data);
