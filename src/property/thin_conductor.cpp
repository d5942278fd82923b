// The thin-conductor face matrix and the sheet's AC losses.
#include "property/thin_conductor.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fem/s_element_geometry.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "matrix/element_matrices.h"
#include "matrix/element_walk.h"
#include "matrix/scatter_kernels.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "post/field_values.h"
#include "potential/node_potentials.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "property/surface_material.h"

namespace {

// Integrates material and plain matrices over surface elements, evaluates the current density and
// Joule power of conducting sheets, and rejects a sheet with a conductor on both sides. Both power
// functions share one loop over the sheet faces: it builds each face matrix without the thickness,
// and their callbacks fill in the solution values, form the quadratic form and multiply by the
// thickness. Each shape evaluation overwrites one shared scratch, so its results must be used
// before the next evaluation. The sheet property is an unchecked cast of the material's data, so
// the face must carry a thin-conductor material.
const _THIN_CONDUCTOR_PROPERTY& sheet(const _S_ELEMENT* s) {
  return *static_cast<const _THIN_CONDUCTOR_PROPERTY*>(s->material.property->data);
}

}  // namespace

double thin_conductor_thickness(const _S_ELEMENT* s) { return sheet(s).thickness; }

double thin_conductor_current_density_at(const _S_ELEMENT* s, double u, double v, double J[3],
                                         double* Q) {
  // Clearing the outputs before the static exit leaves the caller defined zeros.
  J[0] = J[1] = J[2] = 0.0;
  *Q = 0.0;
  if (analysis_type.analysis_static != 0) return 0.0;
  const bool with_nodes = potential_without_phi == 0;
  s_element_shape_and_normal(s, u, v, with_nodes ? 1 : 0);
  // A reference, not a copy: it shows what the call above has just stored for (u, v).
  const _S_ELEMENT_SCRATCH& at = s_element_scratch;
  double E[3] = {0.0, 0.0, 0.0};
  for (int32_t k = 0; k < s->type->edge_count; ++k) {
    // The sign turns the edge's value into the face's own direction: with sign -1 and value 2, a
    // is -2 and E gains +2 times the edge vector.
    const double a = edge_sign(&s->edge_directions, k) * node_unknown_value(s->edges[k], 0.0);
    E[0] -= a * at.edge_vectors[k].x;
    E[1] -= a * at.edge_vectors[k].y;
    E[2] -= a * at.edge_vectors[k].z;
  }
  for (int32_t k = 0; with_nodes && k < s->type->node_count; ++k) {
    const double phi = node_scalar_potential(s->nodes[k], 0.0);
    E[0] -= phi * at.node_gradients[k].x;
    E[1] -= phi * at.node_gradients[k].y;
    E[2] -= phi * at.node_gradients[k].z;
  }
  MY_POINT x;
  s_element_point(s, at.shape_values, &x);
  const double point[3] = {x.x, x.y, x.z};
  apply_material_tensor(sheet(s).sigma, E, point, J);
  *Q = J[0] * E[0] + J[1] * E[1] + J[2] * E[2];
  return *Q;
}

namespace {

// The packed face matrix over v_c . (sigma v_r), sigma the identity when null.
int32_t integrate_face_matrix(_S_ELEMENT* s, const _PROPERTY_TENSOR* sigma, bool with_nodes,
                              double* K) {
  // Without nodes the matrix shrinks to its edge block: a face with 4 edges and 4 nodes gives 36
  // entries, or 10 with edges alone.
  const int32_t ne = s->type->edge_count, nn = with_nodes ? s->type->node_count : 0;
  const int32_t size = static_cast<int32_t>(packed_size(ne + nn));
  for (int32_t k = 0; k < size; ++k) K[k] = 0.0;
  const _GAUSS_RULE* rule = *s->type->gauss_rule;
  const _S_ELEMENT_SCRATCH& at = s_element_scratch;
  double area = 0.0;
  for (int32_t g = 0; g < rule->point_count; ++g) {
    s_element_shape_and_normal(s, rule->coordinates[0][g], rule->coordinates[1][g],
                               with_nodes ? 1 : 0);
    MY_POINT x;
    s_element_point(s, at.shape_values, &x);
    const double point[3] = {x.x, x.y, x.z};
    // Weight times Jacobian is the piece of real area this point stands for, so the same factor
    // sums to the face area.
    const double wJ = rule->weights[g] * at.s_jacobian;
    area += wJ;
    // Row r of the local order (edges, then nodes) against columns c <= r:
    // (v_c . sigma v_r) J w.
    for (int32_t r = 0; r < ne + nn; ++r) {
      const MY_POINT& vr = r < ne ? at.edge_vectors[r] : at.node_gradients[r - ne];
      const double v[3] = {vr.x, vr.y, vr.z};
      // Starting y as a copy of v makes a null sigma act as the identity.
      double y[3] = {v[0], v[1], v[2]};
      // The tensor is applied once per row, not per entry. Since only columns up to r are formed,
      // the triangle stands for the full matrix only when sigma is symmetric.
      if (sigma != nullptr) apply_material_tensor(sigma, v, point, y);
      // Row r starts after the r(r+1)/2 entries of the rows before it, so row 3 starts at entry 6.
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

}  // namespace

int32_t integrate_s_element_matrix(_S_ELEMENT* s, bool with_nodes, double* K) {
  return integrate_face_matrix(s, sheet(s).sigma, with_nodes, K);
}

// Passing null instead of the sheet's tensor leaves the material unread, so the face need not be a
// thin conductor.
int32_t integrate_s_element_plain_matrix(_S_ELEMENT* s, bool with_nodes, double* K) {
  return integrate_face_matrix(s, nullptr, with_nodes, K);
}

namespace {

// Sums power(face, K, edge count, node count) over the thin-conductor faces
// into per_face (in face-list order, when given) and per_material (by
// SMAT_ID slot); returns the total. K is the face's unscaled matrix.
template <class FacePower>
double sum_over_thin_conductor_faces(double* per_material, double* per_face, FacePower power) {
  const bool with_nodes = potential_without_phi == 0;
  double K[THIN_CONDUCTOR_BUFFER];
  double total = 0.0;
  // Counts sheet faces only, so per_face has no gaps: if elements 0 and 2 are sheets and 1 is not,
  // they fill entries 0 and 1.
  int32_t face = 0;
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    _S_ELEMENT* s = &input_s_elements[i];
    if (s->kind != S_KIND_THIN_CONDUCTOR) continue;
    integrate_s_element_matrix(s, with_nodes, K);
    const int32_t ne = s->type->edge_count, nn = with_nodes ? s->type->node_count : 0;
    const double p = power(s, K, ne, nn);
    if (per_face != nullptr) per_face[face] = p;
    ++face;
    // The slot is the property's offset in smat_properties, so the pointer must point into that
    // array.
    const int64_t m = s->material.property - smat_properties;
    QVX_CHECK(m >= 0 && m < no_smat_ids);
    // Added to, never cleared here, and unlike per_face not tested for null: the caller must pass
    // an initialised array.
    per_material[m] += p;
    total += p;
  }
  return total;
}

}  // namespace

double thin_conductor_joule_power(double* per_material, double* per_face) {
  double edges_v[MAX_S_ELEMENT_EDGES], nodes_v[MAX_S_ELEMENT_NODES];
  return sum_over_thin_conductor_faces(
      per_material, per_face, [&](const _S_ELEMENT* s, const double* K, int32_t ne, int32_t nn) {
        // Values go in without their signs; the edge directions are handed to the quadratic form
        // instead.
        for (int32_t k = 0; k < ne; ++k) edges_v[k] = node_unknown_value(s->edges[k], 0.0);
        for (int32_t k = 0; k < nn; ++k) nodes_v[k] = node_scalar_potential(s->nodes[k], 0.0);
        return thin_conductor_thickness(s) *
               quadratic_form(K, edges_v, nodes_v, &s->edge_directions, ne, nn);
      });
}

double thin_conductor_losses(double omega, const double* x, double* per_material,
                             double* per_face) {
  double edges_v[2 * MAX_S_ELEMENT_EDGES], nodes_v[2 * MAX_S_ELEMENT_NODES];
  return sum_over_thin_conductor_faces(
      per_material, per_face, [&](const _S_ELEMENT* s, const double* K, int32_t ne, int32_t nn) {
        for (int32_t k = 0; k < ne; ++k)
          edge_unknown_value_complex(omega, x, s->edges[k], &edges_v[2 * k], &edges_v[2 * k + 1]);
        for (int32_t k = 0; k < nn; ++k)
          node_potential_complex(omega, x, s->nodes[k], &nodes_v[2 * k], &nodes_v[2 * k + 1]);
        // With omega 2, a form of 3 and thickness 0.5, the face gives 4 * (3 * 0.5 / 2) = 3.
        return omega * omega *
               (complex_quadratic_form(K, edges_v, nodes_v, &s->edge_directions, ne, nn) *
                thin_conductor_thickness(s) / 2);
      });
}

namespace {

// The corner nodes of a face, sorted: the same key from either side.
using FaceKey = std::array<const _NODE*, 4>;

// Unused slots stay null at the end, so a triangle never matches a quadrilateral. Nodes compare by
// address, so both sides must refer to the same node objects.
FaceKey face_key(const _NODE* const* corners, int32_t count) {
  FaceKey key{nullptr, nullptr, nullptr, nullptr};
  for (int32_t k = 0; k < count && k < 4; ++k) key[static_cast<size_t>(k)] = corners[k];
  const int32_t n = count < 4 ? count : 4;
  // std::less gives a total order even for pointers into different arrays, which the plain
  // operator does not promise.
  for (int32_t i = 1; i < n; ++i)  // insertion sort of at most four pointers
    for (int32_t j = i; j > 0 && std::less<const _NODE*>()(key[j], key[j - 1]); --j)
      std::swap(key[static_cast<size_t>(j)], key[static_cast<size_t>(j - 1)]);
  return key;
}

}  // namespace

void refuse_thin_conductors_between_conductors(const _MESHED_MODEL* model) {
  std::map<FaceKey, int32_t> sheets;  // face -> index of the kind-5 face
  for (int32_t i = 0; i < model->no_input_s_elements; ++i) {
    const _S_ELEMENT& s = model->input_s_elements[i];
    // Only the leading corner_count nodes enter the key, so corners must come first in the node
    // list.
    if (s.kind == S_KIND_THIN_CONDUCTOR) sheets[face_key(s.nodes, s.type->corner_count)] = i;
  }
  if (sheets.empty()) return;
  std::map<int32_t, int32_t> conducting_sides;
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    const _V_ELEMENT& e = model->v_elements[i];
    if (mesh_settings.materials.has_conductivity(e.material) == 0) continue;
    for (int32_t f = 0; f < e.type->face_count; ++f) {
      const _S_ELEMENT_TYPE* type = e.type->face_types[f];
      const _NODE* corners[4];
      for (int32_t k = 0; k < type->corner_count && k < 4; ++k)
        corners[k] = e.nodes[e.type->face_nodes[f][k] - 1];
      const auto sheet = sheets.find(face_key(corners, type->corner_count));
      // The count rises only when the face is a sheet: the first conducting neighbour makes it 1
      // and passes, the second makes it 2 and ends the job.
      if (sheet == sheets.end() || ++conducting_sides[sheet->second] < 2) continue;
      const _S_ELEMENT& s = model->input_s_elements[sheet->second];
      fail_logic_error(
          "THIN_CONDUCTOR of surface material SMAT_ID " +
          std::to_string(s.material.property->smat_id) + ": surface element " +
          std::to_string(s.number) +
          " lies between two conducting elements, whose own conduction the sheet would "
          "double. Give a thin conductor only faces with a non-conducting side.\n");
    }
  }
}
