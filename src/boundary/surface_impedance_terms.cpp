// The impedance faces' terms of the complex AC system and their losses.
#include "boundary/surface_impedance_terms.h"

#include "basic/failure.h"
#include "boundary/impedance_losses.h"
#include "boundary/surface_impedance.h"
#include "fem/element_types.h"
#include "fem/s_element_geometry.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "matrix/element_walk.h"
#include "matrix/matrix_profile.h"
#include "matrix/scatter_kernels.h"
#include "matrix/sparse_matrix.h"
#include "mesh/meshed_model.h"
#include "post/field_values.h"
#include "potential/node_potentials.h"
#include "property/mat_property.h"
#include "property/thin_conductor.h"
#include "source/source_services.h"

namespace {

// The face matrix of an impedance face: the largest packed matrix of a
// surface element (12 edges, 9 nodes).
constexpr int32_t FACE_MATRIX_BUFFER = THIN_CONDUCTOR_BUFFER;

// A face without a material matches neither mode. Any mode other than IMPEDANCE_TERMS_LINEAR
// selects the nonlinear materials, so the two modes split the impedance faces and a face's terms
// enter once per mode.
bool mode_takes(int32_t mode, const _S_ELEMENT& s) {
  const _SMAT_PROPERTY* m = s.material.property;
  if (m == nullptr) return false;
  return mode == IMPEDANCE_TERMS_LINEAR ? m->type == SMAT_LINEAR_IMPEDANCE
                                        : m->type == SMAT_NONLINEAR_IMPEDANCE;
}

}  // namespace

void add_surface_impedance_terms(double omega, _SPARSE_MATRIX* a, int32_t mode,
                                 const double* solution) {
  // This exit comes before the check below, so a model without impedance faces may call with a
  // null matrix.
  if (no_impedance_elements <= 0) return;
  QVX_CHECK(a != nullptr && a->complex_values != 0 && a->profile != nullptr);
  const bool node_rows = potential_without_phi == 0;
  const bool reduced = cg_iteration != nullptr && cg_iteration->reduced_system != 0;
  const int32_t* row_start = a->profile->row_start;
  const int32_t* columns = a->profile->columns;
  double* lower = a->values;
  // With symmetric storage there is no upper triangle to fill, and the null pointer turns the
  // second pair of additions off.
  double* upper = a->asymmetric != 0 ? a->upper_values : nullptr;
  double K[FACE_MATRIX_BUFFER];
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    _S_ELEMENT* s = &input_s_elements[i];
    if (s->kind != S_KIND_IMPEDANCE || !mode_takes(mode, *s)) continue;
    double F[2];
    // The result can be ignored because mode_takes has already limited the faces to the two
    // impedance types. The linear factor does not depend on the field, hence the null solution.
    surface_admittance_factor(omega, mode == IMPEDANCE_TERMS_LINEAR ? nullptr : solution, s, F);
    // The region factor scales what enters the system matrix. surface_impedance_losses works with
    // the plain F, so its losses are those of the meshed face.
    const double f_re = F[0] * region_factor, f_im = F[1] * region_factor;
    integrate_s_element_plain_matrix(s, node_rows, K);
    const _UNKNOWN_LIST* edge_lists[MAX_S_ELEMENT_EDGES];
    const _UNKNOWN_LIST* node_lists[MAX_S_ELEMENT_NODES];
    const _ELEMENT_DOFS dofs = s_element_dofs(s, edge_lists, node_lists);
    // The face conducts as a volume conductor's boundary would: edge
    // potentials, and the node potentials that carry its charge.
    auto row_ok = [](int32_t, bool node, int32_t code) {
      // Edge rows need A_EDGE links. Node rows take both free and given node potentials; links
      // with other codes add nothing for this face.
      return node ? (code == PHI_NODE || code == PHI_NODE_GIVEN) : code == A_EDGE;
    };
    walk_element_matrix(
        K, dofs, node_rows, row_ok, row_ok,
        [&](int32_t block, const _UNKNOWN_LINK& p, const _UNKNOWN_LINK& q, double x, double d) {
          // In the reduced system a free node potential and a given one must not be coupled here.
          // Since row_ok admits just these two codes, unequal codes mean such a mixed pair.
          if (block == BLOCK_NODE_NODE && reduced && p.code != q.code) return;
          const int32_t e = locate_matrix_entry(p.unknown, q.unknown, row_start, columns);
          const double v = x * d;
          // Real and imaginary parts lie side by side, so entry e = 5 is stored at positions 10
          // and 11. The geometric value v is real, and one K therefore serves both parts of F.
          lower[2 * e] += f_re * v;
          lower[2 * e + 1] += f_im * v;
          if (upper != nullptr) {
            // The upper triangle receives the same values without conjugation: the face term is
            // complex symmetric, not Hermitian.
            upper[2 * e] += f_re * v;
            upper[2 * e + 1] += f_im * v;
          }
        });
  }
}

// Evaluates F and the edge and node values of every impedance face from the same solution x, then
// sums omega F_im / 2 times the integral of |A_t|^2. The caller provides per_material with
// no_smat_ids entries and the two element arrays with no_input_s_elements entries.
double surface_impedance_losses(double omega, const double* x, double* per_material,
                                double* per_element, double* per_element_density) {
  // The arrays are cleared first because materials are summed over several faces, and because
  // surface elements skipped below must read as zero loss.
  for (int32_t k = 0; k < no_smat_ids; ++k) per_material[k] = 0.0;
  for (int32_t k = 0; k < no_input_s_elements; ++k) per_element[k] = per_element_density[k] = 0.0;
  const bool with_nodes = potential_without_phi == 0;
  double K[FACE_MATRIX_BUFFER];
  double edges_v[2 * MAX_S_ELEMENT_EDGES], nodes_v[2 * MAX_S_ELEMENT_NODES];
  double total = 0.0;
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    _S_ELEMENT* s = &input_s_elements[i];
    if (s->kind != S_KIND_IMPEDANCE) continue;
    double F[2];
    if (!surface_admittance_factor(omega, x, s, F)) continue;
    integrate_s_element_plain_matrix(s, with_nodes, K);
    // Without node potentials nn is 0, in step with the matrix K integrated without node rows;
    // nodes_v is then left unfilled.
    const int32_t ne = s->type->edge_count, nn = with_nodes ? s->type->node_count : 0;
    for (int32_t k = 0; k < ne; ++k)
      edge_unknown_value_complex(omega, x, s->edges[k], &edges_v[2 * k], &edges_v[2 * k + 1]);
    for (int32_t k = 0; k < nn; ++k)
      node_potential_complex(omega, x, s->nodes[k], &nodes_v[2 * k], &nodes_v[2 * k + 1]);
    // The integral of |A_t|^2 over the face.
    const double d = complex_quadratic_form(K, edges_v, nodes_v, &s->edge_directions, ne, nn);
    // With F_im = 2, omega = 100 and an integral of 3 the face loses 2 * 100 / 2 * 3 = 300. The
    // real part of F carries no loss.
    const double p = F[1] * omega / 2.0 * d;
    per_element[i] = p;
    // A face of zero area reports density 0 instead of dividing by zero.
    per_element_density[i] = s->area > 0.0 ? p / s->area : 0.0;
    // The material's index is its distance from the start of smat_properties, so the property
    // pointer must point into that array. The check stops a foreign pointer before it indexes
    // per_material.
    const int64_t m = s->material.property - smat_properties;
    QVX_CHECK(m >= 0 && m < no_smat_ids);
    per_material[m] += p;
    total += p;
  }
  return total;
}
