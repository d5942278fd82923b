// Surface-element geometry: tangents, normal, edge vectors, area and centre.
#include "fem/s_element_geometry.h"

#include <cmath>

#include "fem/element_types.h"
#include "mesh/mesh_records.h"

// Maps reference coordinates to global geometry by summing node positions with the shape values or
// derivatives supplied by the element type. The tangents feed the Jacobian, the normal and the
// in-surface vectors, while the quadrature loops take their points and weights from the type's
// current rule. A full evaluation leaves its results in this shared record, so they must be read
// before the next one.
_S_ELEMENT_SCRATCH s_element_scratch;
// Separate from s_element_scratch, so computing a centre leaves the last full evaluation intact.
double s_center_scratch[10];

static void tangents(const _S_ELEMENT* s, const double* dN, MY_POINT* tu, MY_POINT* tv) {
  *tu = {0, 0, 0};
  *tv = {0, 0, 0};
  for (int32_t i = 0; i < s->type->node_count; i++) {
    const MY_POINT& X = s->nodes[i]->position;
    tu->x += dN[2 * i] * X.x;
    tu->y += dN[2 * i] * X.y;
    tu->z += dN[2 * i] * X.z;
    tv->x += dN[2 * i + 1] * X.x;
    tv->y += dN[2 * i + 1] * X.y;
    tv->z += dN[2 * i + 1] * X.z;
  }
}

double s_element_jacobian(const _S_ELEMENT* s, double, double, const double* dN) {
  MY_POINT tu, tv, n;
  tangents(s, dN, &tu, &tv);
  point_cross_product(&tu, &tv, &n);
  return point_norm(&n);
}

double s_element_area(_S_ELEMENT* s) {
  // The rule is looked up through a second pointer on each call, so a changed rule takes effect at
  // the next integration.
  const _GAUSS_RULE* rule = *s->type->gauss_rule;
  double dN[2 * MAX_S_ELEMENT_NODES];
  double area = 0.0;
  for (int32_t i = 0; i < rule->point_count; i++) {
    s->type->shape_derivatives(rule->coordinates[0][i], rule->coordinates[1][i], dN);
    // The zeros are ignored; dN already carries the point. A flat unit-square quad4 has J = 0.5 *
    // 0.5 = 0.25, so weights summing to 4 give area 1.
    area += rule->weights[i] * s_element_jacobian(s, 0, 0, dN);
  }
  s->area = area;
  return area;
}

void s_element_point(const _S_ELEMENT* s, const double* N, MY_POINT* out) {
  // Summing into a local lets out be the position of one of the element's own nodes.
  MY_POINT x = {0, 0, 0};
  for (int32_t i = 0; i < s->type->node_count; i++) {
    const MY_POINT& X = s->nodes[i]->position;
    x.x += N[i] * X.x;
    x.y += N[i] * X.y;
    x.z += N[i] * X.z;
  }
  *out = x;
}

void s_element_center(const _S_ELEMENT* s, MY_POINT* out) {
  s->type->shape_functions(s->type->center[0], s->type->center[1], s_center_scratch);
  s_element_point(s, s_center_scratch, out);
}

// ((p t_v - q t_u) / J) x n: the in-surface vector whose covariant
// components are (p, q).
static void surface_vector(double p, double q, const MY_POINT& tu, const MY_POINT& tv, double J,
                           const MY_POINT& n, MY_POINT* out) {
  // Needs the unit normal. With t_u = (2, 0, 0), t_v = (0, 4, 0), J = 8 and (p, q) = (1, 0), m =
  // (0, 0.5, 0) and the result is (0.5, 0, 0), whose product with t_u is 1 and with t_v is 0.
  const MY_POINT m = {(p * tv.x - q * tu.x) / J, (p * tv.y - q * tu.y) / J,
                      (p * tv.z - q * tu.z) / J};
  point_cross_product(&m, &n, out);
}

void s_element_shape_and_normal(const _S_ELEMENT* s, double u, double v, int32_t with_gradients) {
  _S_ELEMENT_SCRATCH& w = s_element_scratch;
  const _S_ELEMENT_TYPE* type = s->type;
  type->shape_functions(u, v, w.shape_values);
  type->shape_derivatives(u, v, &w.shape_derivatives[0][0]);
  type->edge_basis(u, v, &w.edge_basis[0][0]);
  MY_POINT tu, tv;
  tangents(s, &w.shape_derivatives[0][0], &tu, &tv);
  point_cross_product(&tu, &tv, &w.normal);
  // The length must be taken while normal still holds the raw cross product.
  w.s_jacobian = point_norm(&w.normal);
  w.normal.x /= w.s_jacobian;
  w.normal.y /= w.s_jacobian;
  w.normal.z /= w.s_jacobian;
  for (int32_t k = 0; k < type->edge_count; k++)
    surface_vector(w.edge_basis[k][0], w.edge_basis[k][1], tu, tv, w.s_jacobian, w.normal,
                   &w.edge_vectors[k]);
  // node_gradients then keep the values of an earlier call.
  if (!with_gradients) return;
  for (int32_t i = 0; i < type->node_count; i++)
    surface_vector(w.shape_derivatives[i][0], w.shape_derivatives[i][1], tu, tv, w.s_jacobian,
                   w.normal, &w.node_gradients[i]);
}

void integrate_on_s_element(const _S_ELEMENT* s, S_ELEMENT_POINT_ROUTINE f, int32_t m, double* acc,
                            double* tmp, void* data) {
  const _GAUSS_RULE* rule = *s->type->gauss_rule;
  for (int32_t j = 0; j < m; j++) acc[j] = 0.0;
  for (int32_t i = 0; i < rule->point_count; i++) {
    f(s, rule->coordinates[0][i], rule->coordinates[1][i], tmp, data);
    // The weights carry no surface Jacobian, so f must include it for an integral over the real
    // surface. It must also set all m values, since tmp is not cleared between points.
    for (int32_t j = 0; j < m; j++) acc[j] += rule->weights[i] * tmp[j];
  }
}
