// The thin-conductor face matrix and the sheet's AC losses.
#include "property/thin_conductor.h"

#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fem/s_element_geometry.h"
#include "io/potential_gauge.h"
#include "matrix/element_matrices.h"
#include "matrix/scatter_kernels.h"
#include "mesh/meshed_model.h"
#include "post/field_values.h"
#include "potential/node_potentials.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "property/surface_material.h"

namespace {

const _THIN_CONDUCTOR_PROPERTY& sheet(const _S_ELEMENT* s) {
  return *static_cast<const _THIN_CONDUCTOR_PROPERTY*>(s->material.property->data);
}

}  // namespace

double thin_conductor_thickness(const _S_ELEMENT* s) { return sheet(s).thickness; }

int32_t thin_conductor_face_matrix(_S_ELEMENT* s, bool with_nodes, double* K) {
  const int32_t ne = s->type->edge_count, nn = with_nodes ? s->type->node_count : 0;
  const int32_t size = static_cast<int32_t>(packed_size(ne + nn));
  for (int32_t k = 0; k < size; ++k) K[k] = 0.0;
  const _PROPERTY_TENSOR* sigma = sheet(s).sigma;
  const _GAUSS_RULE* rule = *s->type->gauss_rule;
  const _S_ELEMENT_SCRATCH& at = s_element_scratch;
  double area = 0.0;
  for (int32_t g = 0; g < rule->point_count; ++g) {
    s_element_shape_and_normal(s, rule->coordinates[0][g], rule->coordinates[1][g],
                               with_nodes ? 1 : 0);
    MY_POINT x;
    s_element_point(s, at.shape_values, &x);
    const double point[3] = {x.x, x.y, x.z};
    const double wJ = rule->weights[g] * at.s_jacobian;
    area += wJ;
    // Row r of the local order (edges, then nodes) against columns c <= r:
    // (v_c . sigma v_r) J w.
    for (int32_t r = 0; r < ne + nn; ++r) {
      const MY_POINT& vr = r < ne ? at.edge_vectors[r] : at.node_gradients[r - ne];
      const double v[3] = {vr.x, vr.y, vr.z};
      double y[3];
      apply_material_tensor(sigma, v, point, y);
      double* row = K + packed_index(r, 0);
      for (int32_t c = 0; c <= r; ++c) {
        const MY_POINT& vc = c < ne ? at.edge_vectors[c] : at.node_gradients[c - ne];
        row[c] += (vc.x * y[0] + vc.y * y[1] + vc.z * y[2]) * wJ;
      }
    }
  }
  s->area = area;
  return size;
}

double thin_conductor_losses(double omega, const double* x, double* per_material,
                             double* per_face) {
  const bool with_nodes = potential_without_phi == 0;
  double K[THIN_CONDUCTOR_BUFFER], edges_v[2 * MAX_S_ELEMENT_EDGES],
      nodes_v[2 * MAX_S_ELEMENT_NODES];
  double total = 0.0;
  int32_t face = 0;
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    _S_ELEMENT* s = &input_s_elements[i];
    if (s->kind != S_KIND_THIN_CONDUCTOR) continue;
    thin_conductor_face_matrix(s, with_nodes, K);
    const int32_t ne = s->type->edge_count, nn = with_nodes ? s->type->node_count : 0;
    for (int32_t k = 0; k < ne; ++k)
      edge_unknown_value_complex(omega, x, s->edges[k], &edges_v[2 * k], &edges_v[2 * k + 1]);
    for (int32_t k = 0; k < nn; ++k)
      node_potential_complex(omega, x, s->nodes[k], &nodes_v[2 * k], &nodes_v[2 * k + 1]);
    const double p = omega * omega *
                     (complex_quadratic_form(K, edges_v, nodes_v, &s->edge_directions, ne, nn) *
                      thin_conductor_thickness(s) / 2);
    if (per_face != nullptr) per_face[face] = p;
    ++face;
    const int64_t m = s->material.property - smat_properties;
    QVX_CHECK(m >= 0 && m < no_smat_ids);
    per_material[m] += p;
    total += p;
  }
  return total;
}
