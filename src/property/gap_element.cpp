// The gap-element matrix and the flux density in the layer.
#include "property/gap_element.h"

#include "basic/blocked_array.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fem/s_element_geometry.h"
#include "mesh/mesh_records.h"
#include "post/field_values.h"
#include "property/mat_property.h"
#include "property/surface_material.h"

namespace {

const _GAP_PROPERTY& gap_property(const _S_ELEMENT* face) {
  return *static_cast<const _GAP_PROPERTY*>(face->material.property->data);
}

// t_u x t_v at (u, v) from the node derivatives.
MY_POINT face_normal(const _S_ELEMENT* s, const double* dN) {
  MY_POINT tu{0, 0, 0}, tv{0, 0, 0};
  for (int32_t k = 0; k < s->type->node_count; ++k) {
    const MY_POINT& x = s->nodes[k]->position;
    tu.x += x.x * dN[2 * k], tu.y += x.y * dN[2 * k], tu.z += x.z * dN[2 * k];
    tv.x += x.x * dN[2 * k + 1], tv.y += x.y * dN[2 * k + 1], tv.z += x.z * dN[2 * k + 1];
  }
  return {tu.y * tv.z - tu.z * tv.y, tu.z * tv.x - tu.x * tv.z, tu.x * tv.y - tu.y * tv.x};
}

}  // namespace

void gap_element_matrix(const _S_REGION* region, double* values, int32_t* count) {
  const _S_ELEMENT* s = region->surface;
  const int32_t E = s->type->edge_count;
  *count = E * (E + 1) / 2;
  for (int32_t i = 0; i < *count; ++i) values[i] = 0.0;
  const _GAP_PROPERTY& gap = gap_property(s);
  const _GAUSS_RULE* rule = *s->type->gauss_rule;
  double dN[2 * MAX_S_ELEMENT_NODES], c[MAX_S_ELEMENT_EDGES];
  // The reference curl c_j over the surface Jacobian J is the normal curl,
  // and the area element is J du dv: one 1/J remains.
  for (int32_t g = 0; g < rule->point_count; ++g) {
    const double u = rule->coordinates[0][g], v = rule->coordinates[1][g];
    s->type->shape_derivatives(u, v, dN);
    s->type->edge_curls(u, v, c);
    const double J = s_element_jacobian(s, u, v, dN);
    for (int32_t j = 0; j < E; ++j)
      for (int32_t k = 0; k <= j; ++k)
        values[j * (j + 1) / 2 + k] += c[j] * c[k] * rule->weights[g] / J / gap.mu * gap.thickness;
  }
}

void gap_element_flux_output(const _S_REGION* region, double u, double v, double B[3]) {
  const _S_ELEMENT* s = region->surface;
  double dN[2 * MAX_S_ELEMENT_NODES], c[MAX_S_ELEMENT_EDGES];
  s->type->shape_derivatives(u, v, dN);
  s->type->edge_curls(u, v, c);
  const MY_POINT n = face_normal(s, dN);
  const double J2 = n.x * n.x + n.y * n.y + n.z * n.z;
  double S = 0.0;
  for (int32_t i = 0; i < s->type->edge_count; ++i) {
    const double a = edge_unknown_value(0, s->edges[i]);
    if (a == 0.0) continue;
    S += (bit_test(&s->edge_directions, i) ? 1.0 : -1.0) * a * c[i];
  }
  B[0] = S * n.x / J2, B[1] = S * n.y / J2, B[2] = S * n.z / J2;
}
