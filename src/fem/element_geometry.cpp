// Jacobians, gradients, curls and point maps of volume elements.
#include "fem/element_geometry.h"

#include <cmath>

#include "fem/element_types.h"
#include "mesh/mesh_records.h"

// Turns reference derivatives of an element's shape functions into global quantities. An
// evaluation takes the derivatives from the element type, gets J through element_jacobian_routine,
// inverts it and applies the inverse to gradients, curls or a Newton correction. The plain
// functions leave these stages in element_scratch, where the next call overwrites them; the _ws
// and _cached forms run the same stages in their own frame or in the caller's record. The inverse
// has to exist before gradients or curls are formed, so the order of the stages is fixed.
_ELEMENT_POINT_DATA element_scratch;
ELEMENT_JACOBIAN_ROUTINE element_jacobian_routine = element_jacobian;

// Switches determinants, gradients and curls together, because jacobian_inverse reads the pointer
// on each call. The point maps go on interpolating Cartesian node positions.
void use_cylindrical_jacobian() { element_jacobian_routine = cylindrical_jacobian; }
void use_cartesian_jacobian() { element_jacobian_routine = element_jacobian; }

// J is cleared first because jacobian_inverse passes an uninitialised array. For nodes at three
// times their reference coordinates, J is three times the identity and its determinant 27.
void element_jacobian(const _V_ELEMENT* e, double, double, double, const double* dN, double J[9]) {
  for (int k = 0; k < 9; k++) J[k] = 0.0;
  const int32_t n = e->type->node_count;
  for (int32_t i = 0; i < n; i++) {
    const MY_POINT& X = e->nodes[i]->position;
    const double* d = dN + 3 * i;
    for (int s = 0; s < 3; s++) {
      J[s] += X.x * d[s];
      J[3 + s] += X.y * d[s];
      J[6 + s] += X.z * d[s];
    }
  }
}

static bool on_axis(const _NODE* node) {
  const MY_POINT& p = node->position;
  return p.x * p.x + p.y * p.y < distance_judge * distance_judge;
}

// x = r cos(theta), y = r sin(theta) with r = sqrt(2 rho), rho and theta
// interpolated: dx/dxi = cos/r drho/dxi - r sin dtheta/dxi, and likewise y.
void cylindrical_jacobian(const _V_ELEMENT* e, double a, double b, double c, const double* dN,
                          double J[9]) {
  const int32_t n = e->type->node_count;
  for (int32_t i = 0; i < n; i++) {
    // One node on the axis sends the whole element to the Cartesian form: the angle has no meaning
    // there, and the division by r further down breaks as r goes to 0.
    if (on_axis(e->nodes[i])) {
      element_jacobian(e, a, b, c, dN, J);
      return;
    }
  }
  double N[MAX_ELEMENT_NODES];
  e->type->shape_functions(a, b, c, N);
  double d_rho[3] = {0, 0, 0}, d_theta[3] = {0, 0, 0}, d_z[3] = {0, 0, 0};
  double rho = 0, theta = 0;
  const MY_POINT& first = e->nodes[0]->position;
  const double theta0 = std::atan2(first.y, first.x);
  for (int32_t i = 0; i < n; i++) {
    const MY_POINT& X = e->nodes[i]->position;
    const double rho_i = (X.x * X.x + X.y * X.y) / 2.0;
    double theta_i = std::atan2(X.y, X.x);
    // Unwrap across the cut at +-pi so the element is interpolated in one piece.
    if (theta_i - theta0 > M_PI) theta_i -= 2.0 * M_PI;
    // With the first node at 3.0 and this one at -3.0 the difference is -6.0, so the angle becomes
    // about 3.283 and the two nodes lie 0.283 apart instead of 6.
    if (theta_i - theta0 < -M_PI) theta_i += 2.0 * M_PI;
    const double* d = dN + 3 * i;
    for (int s = 0; s < 3; s++) {
      d_rho[s] += d[s] * rho_i;
      d_theta[s] += d[s] * theta_i;
      d_z[s] += d[s] * X.z;
    }
    rho += N[i] * rho_i;
    theta += N[i] * theta_i;
  }
  const double r = std::sqrt(2.0 * rho);
  const double cs = std::cos(theta), sn = std::sin(theta);
  for (int s = 0; s < 3; s++) {
    // From r = sqrt(2 rho) follows dr = drho / r, hence the factor cos/r. The map from (rho,
    // theta) to (x, y) has determinant cos^2 + sin^2 = 1, so det J equals the determinant of the
    // (rho, theta, z) derivatives.
    J[s] = cs / r * d_rho[s] - r * sn * d_theta[s];
    J[3 + s] = sn / r * d_rho[s] + r * cs * d_theta[s];
    J[6 + s] = d_z[s];
  }
}

// The determinant keeps its sign, so a mirrored node order gives a negative value. inverse must
// not overlap M, since entries of M are still read after the first results are written.
double invert_3x3(const double M[9], double inverse[9]) {
  const double det = M[0] * M[4] * M[8] + M[3] * M[7] * M[2] + M[6] * M[1] * M[5] -
                     M[6] * M[4] * M[2] - M[0] * M[7] * M[5] - M[3] * M[1] * M[8];
  const double r = 1.0 / det;
  // Transposed cofactors over det: for diag(2, 4, 5) det is 40 and the first entry is 20 / 40 =
  // 0.5.
  inverse[0] = (M[4] * M[8] - M[5] * M[7]) * r;
  inverse[1] = (M[2] * M[7] - M[1] * M[8]) * r;
  inverse[2] = (M[1] * M[5] - M[2] * M[4]) * r;
  inverse[3] = (M[5] * M[6] - M[3] * M[8]) * r;
  inverse[4] = (M[0] * M[8] - M[2] * M[6]) * r;
  inverse[5] = (M[2] * M[3] - M[0] * M[5]) * r;
  inverse[6] = (M[3] * M[7] - M[4] * M[6]) * r;
  inverse[7] = (M[1] * M[6] - M[0] * M[7]) * r;
  inverse[8] = (M[0] * M[4] - M[1] * M[3]) * r;
  return det;
}

static double jacobian_inverse(const _V_ELEMENT* e, double a, double b, double c, const double* dN,
                               double inv[9]) {
  double J[9];
  element_jacobian_routine(e, a, b, c, dN, J);
  return invert_3x3(J, inv);
}

// Writes the shared determinant even when inv belongs to the caller, which is why the re-entrant
// functions call jacobian_inverse instead.
double element_inverse_jacobian(const _V_ELEMENT* e, double a, double b, double c, const double* dN,
                                double inv[9]) {
  const double det = jacobian_inverse(e, a, b, c, dN, inv);
  element_scratch.jacobian_det = det;
  return det;
}

double element_inverse_jacobian_cached(const _V_ELEMENT* e, double a, double b, double c,
                                       _ELEMENT_POINT_DATA* rec) {
  rec->jacobian_det =
      jacobian_inverse(e, a, b, c, &rec->shape_derivatives[0][0], rec->inverse_jacobian);
  return rec->jacobian_det;
}

// grad N_i = K^T dN_i.
static void gradients(int32_t n, const double* dN, const double K[9], MY_POINT* out) {
  // The cast needs MY_POINT to be laid out as three consecutive doubles x, y, z, like one
  // derivative triple.
  transform_vectors(n, reinterpret_cast<const MY_POINT*>(dN), K, out);
}

double element_global_gradients(const _V_ELEMENT* e, double a, double b, double c, MY_POINT* out) {
  double* dN = &element_scratch.shape_derivatives[0][0];
  e->type->shape_derivatives(a, b, c, dN);
  const double det = element_inverse_jacobian(e, a, b, c, dN, element_scratch.inverse_jacobian);
  gradients(e->type->node_count, dN, element_scratch.inverse_jacobian, out);
  return det;
}

double element_global_gradients_ws(const _V_ELEMENT* e, double a, double b, double c,
                                   MY_POINT* out) {
  double dN[3 * MAX_ELEMENT_NODES], K[9];
  e->type->shape_derivatives(a, b, c, dN);
  const double det = jacobian_inverse(e, a, b, c, dN, K);
  gradients(e->type->node_count, dN, K, out);
  return det;
}

double element_edge_curls(const _V_ELEMENT* e, double a, double b, double c, MY_POINT* out) {
  double* dN = &element_scratch.shape_derivatives[0][0];
  e->type->shape_derivatives(a, b, c, dN);
  const double det = element_inverse_jacobian(e, a, b, c, dN, element_scratch.inverse_jacobian);
  e->type->edge_curls(a, b, c, element_scratch.inverse_jacobian, out);
  return det;
}

double element_edge_curls_ws(const _V_ELEMENT* e, double a, double b, double c, MY_POINT* out) {
  double dN[3 * MAX_ELEMENT_NODES], K[9];
  e->type->shape_derivatives(a, b, c, dN);
  const double det = jacobian_inverse(e, a, b, c, dN, K);
  e->type->edge_curls(a, b, c, K, out);
  return det;
}

double element_jacobian_det(const _V_ELEMENT* e, double a, double b, double c,
                            _ELEMENT_POINT_DATA* rec) {
  e->type->shape_derivatives(a, b, c, &rec->shape_derivatives[0][0]);
  return element_inverse_jacobian_cached(e, a, b, c, rec);
}

double element_edge_curls_cached(const _V_ELEMENT* e, double a, double b, double c,
                                 _ELEMENT_POINT_DATA* rec) {
  const double det = element_jacobian_det(e, a, b, c, rec);
  e->type->edge_curls(a, b, c, rec->inverse_jacobian, rec->edge_curl_values);
  return det;
}

void transform_vectors(int32_t n, const MY_POINT* v, const double M[9], MY_POINT* out) {
  for (int32_t i = 0; i < n; i++) {
    // The copy lets out be the same array as v.
    const MY_POINT p = v[i];
    out[i].x = p.x * M[0] + p.y * M[3] + p.z * M[6];
    out[i].y = p.x * M[1] + p.y * M[4] + p.z * M[7];
    out[i].z = p.x * M[2] + p.y * M[5] + p.z * M[8];
  }
}

void apply_inverse_jacobian(const _V_ELEMENT* e, double a, double b, double c, const double* dN,
                            MY_POINT* out, const MY_POINT* v) {
  const double* K = element_scratch.inverse_jacobian;
  element_inverse_jacobian(e, a, b, c, dN, element_scratch.inverse_jacobian);
  const MY_POINT p = *v;
  // A displacement takes the rows of the inverse, whereas transform_vectors combines its columns
  // for gradients.
  out->x = K[0] * p.x + K[1] * p.y + K[2] * p.z;
  out->y = K[3] * p.x + K[4] * p.y + K[5] * p.z;
  out->z = K[6] * p.x + K[7] * p.y + K[8] * p.z;
}

static void interpolate(const _V_ELEMENT* e, const double* N, MY_POINT* out) {
  MY_POINT x = {0, 0, 0};
  for (int32_t i = 0; i < e->type->node_count; i++) {
    const MY_POINT& X = e->nodes[i]->position;
    x.x += N[i] * X.x;
    x.y += N[i] * X.y;
    x.z += N[i] * X.z;
  }
  *out = x;
}

void element_local_to_global(const _V_ELEMENT* e, double a, double b, double c, MY_POINT* out) {
  e->type->geometry_shape_functions(a, b, c, element_scratch.shape_values);
  interpolate(e, element_scratch.shape_values, out);
}

void v_element_local_to_global(const _V_ELEMENT* e, double a, double b, double c, MY_POINT* out) {
  element_local_to_global(e, a, b, c, out);
}

void element_local_to_global_ws(const _V_ELEMENT* e, double a, double b, double c, MY_POINT* out,
                                _ELEMENT_POINT_DATA* rec) {
  e->type->geometry_shape_functions(a, b, c, rec->shape_values);
  interpolate(e, rec->shape_values, out);
}

int32_t v_element_global_to_local(const _V_ELEMENT* e, const _NODE* target, double* a_out,
                                  double* b_out, double* c_out) {
  const double* center = e->type->center;
  double a = center[0], b = center[1], c = center[2];
  int32_t converged = 0;
  for (int32_t iteration = 0; iteration < GLOBAL_TO_LOCAL_MAX_ITERATIONS; iteration++) {
    MY_POINT x, r, delta;
    element_local_to_global(e, a, b, c, &x);
    point_difference(&x, &target->position, &r);  // r = target - x
    double* dN = &element_scratch.shape_derivatives[0][0];
    e->type->shape_derivatives(a, b, c, dN);
    apply_inverse_jacobian(e, a, b, c, dN, &delta, &r);
    a += delta.x;
    b += delta.y;
    c += delta.z;
    // A singular J makes the correction non-finite. Leaving here saves the remaining iterations,
    // since a NaN cannot meet the tolerance.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) break;
    // The tolerance applies to reference coordinates, not to global lengths. A point outside the
    // element can converge as well, because no range is tested.
    if (std::fabs(delta.x) <= GLOBAL_TO_LOCAL_TOLERANCE &&
        std::fabs(delta.y) <= GLOBAL_TO_LOCAL_TOLERANCE &&
        std::fabs(delta.z) <= GLOBAL_TO_LOCAL_TOLERANCE) {
      converged = 1;
      break;
    }
  }
  *a_out = a;
  *b_out = b;
  *c_out = c;
  return converged;
}
