// Geometry of volume elements: Jacobians (Cartesian or cylindrical), their
// determinants and inverses, global gradients and curls, and the maps between
// reference and global coordinates.
//
// J is row-major with J[r][s] = dx_r / dxi_s; inverses are stored the same
// way, so row k of the inverse K is the global gradient of reference
// coordinate k. Shape derivatives are node-major triples {dN/da, dN/db,
// dN/dc}.
//
// Two families: the plain operations keep their intermediate arrays in the
// shared element_scratch and run in serial code only; the re-entrant ones
// (marked below) write into a caller-owned _ELEMENT_POINT_DATA or their own
// frame and are the ones to call inside parallel regions. None reports an
// error: a degenerate element (det = 0) gives non-finite inverses.
#pragma once

#include <cstdint>

#include "fem/point.h"

struct _V_ELEMENT;
struct _NODE;

constexpr int32_t MAX_ELEMENT_NODES = 27;
constexpr int32_t MAX_ELEMENT_EDGES = 54;

// The values at one evaluation point of a volume element.
struct _ELEMENT_POINT_DATA {
  double shape_derivatives[MAX_ELEMENT_NODES][3];
  double shape_values[MAX_ELEMENT_NODES];
  MY_POINT edge_basis_values[MAX_ELEMENT_EDGES];  // for the callers' use
  MY_POINT edge_curl_values[MAX_ELEMENT_EDGES];
  MY_POINT node_gradients[MAX_ELEMENT_NODES];  // for the callers' use
  double jacobian_det;
  double inverse_jacobian[9];
};

// Shared scratch of the plain operations; after one returns, jacobian_det and
// inverse_jacobian hold the values of the last element and point evaluated.
extern _ELEMENT_POINT_DATA element_scratch;

typedef void (*ELEMENT_JACOBIAN_ROUTINE)(const _V_ELEMENT* e, double a, double b, double c,
                                         const double* dN, double J[9]);

// The installed Jacobian routine: element_jacobian, or cylindrical_jacobian
// after use_cylindrical_jacobian. Written only before any parallel region.
extern ELEMENT_JACOBIAN_ROUTINE element_jacobian_routine;

// Re-entrant. J[r][s] = sum_i X_i[r] dN_i/dxi_s over all nodes of the type
// (a, b, c are not used).
void element_jacobian(const _V_ELEMENT* e, double a, double b, double c, const double* dN,
                      double J[9]);

// Re-entrant. The element interpolated in rho = r^2/2, theta and z, which
// keeps elements of rotational geometries exact (an annular-sector brick has
// its exact volume). Node angles are unwrapped to within pi of the first
// node's, so elements straddling theta = +-pi are treated as one piece. An
// element with a node on the axis (x^2 + y^2 < distance_judge^2) gets the
// Cartesian Jacobian.
void cylindrical_jacobian(const _V_ELEMENT* e, double a, double b, double c, const double* dN,
                          double J[9]);

// Installs cylindrical_jacobian / restores element_jacobian (start state).
void use_cylindrical_jacobian();
void use_cartesian_jacobian();

// det and inverse of a row-major 3 x 3 matrix (re-entrant); returns det.
double invert_3x3(const double M[9], double inverse[9]);

// J through the installed routine from the given derivatives; inverse into
// inv; returns det, also stored in element_scratch.jacobian_det.
double element_inverse_jacobian(const _V_ELEMENT* e, double a, double b, double c, const double* dN,
                                double inv[9]);

// Re-entrant: the same from rec->shape_derivatives (filled by the caller);
// det and inverse into rec.
double element_inverse_jacobian_cached(const _V_ELEMENT* e, double a, double b, double c,
                                       _ELEMENT_POINT_DATA* rec);

// Global gradients of the node_count shape functions into out; returns det.
// _ws: re-entrant, everything in its own frame.
double element_global_gradients(const _V_ELEMENT* e, double a, double b, double c, MY_POINT* out);
double element_global_gradients_ws(const _V_ELEMENT* e, double a, double b, double c,
                                   MY_POINT* out);

// Curls of all edge functions in global components into out (edge_count
// entries); returns det. _ws: re-entrant, everything in its own frame.
double element_edge_curls(const _V_ELEMENT* e, double a, double b, double c, MY_POINT* out);
double element_edge_curls_ws(const _V_ELEMENT* e, double a, double b, double c, MY_POINT* out);

// Re-entrant: derivatives, det, inverse and curls (edge_curl_values) into rec.
double element_edge_curls_cached(const _V_ELEMENT* e, double a, double b, double c,
                                 _ELEMENT_POINT_DATA* rec);

// Re-entrant: derivatives, det and inverse into rec.
double element_jacobian_det(const _V_ELEMENT* e, double a, double b, double c,
                            _ELEMENT_POINT_DATA* rec);

// Re-entrant: out_i := M^T v_i for n vectors (M row-major); with M = J^-1
// this turns reference gradients into global gradients.
void transform_vectors(int32_t n, const MY_POINT* v, const double M[9], MY_POINT* out);

// out := J^-1 v, the inverse by element_inverse_jacobian into element_scratch.
void apply_inverse_jacobian(const _V_ELEMENT* e, double a, double b, double c, const double* dN,
                            MY_POINT* out, const MY_POINT* v);

// out := sum N_i(a, b, c) X_i with the geometry shape functions (written into
// element_scratch.shape_values); v_element_local_to_global is the same entry.
void element_local_to_global(const _V_ELEMENT* e, double a, double b, double c, MY_POINT* out);
void v_element_local_to_global(const _V_ELEMENT* e, double a, double b, double c, MY_POINT* out);
// Re-entrant: the shape values go into rec.
void element_local_to_global_ws(const _V_ELEMENT* e, double a, double b, double c, MY_POINT* out,
                                _ELEMENT_POINT_DATA* rec);

constexpr int32_t GLOBAL_TO_LOCAL_MAX_ITERATIONS = 50;
constexpr double GLOBAL_TO_LOCAL_TOLERANCE = 1e-6;

// Reference coordinates of the position of node target by Newton's method
// from the type's centre; stops when every component of the last correction
// is at most 1e-6 (the result includes it). Returns 1 when converged; 0 when
// 50 iterations did not converge or the iterate stopped being finite, with
// the last iterate in the outputs.
int32_t v_element_global_to_local(const _V_ELEMENT* e, const _NODE* target, double* a_out,
                                  double* b_out, double* c_out);
