// The stiffness of the deforming elements at their present shape
// (option/deformation/deformed_element_matrices.h).
#include "option/deformation/deformed_element_matrices.h"

#include <string>
#include <vector>

#include "basic/blocked_array.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/theta_weights.h"
#include "matrix/matrix_profile.h"
#include "matrix/non_linear_element_matrix.h"
#include "matrix/sparse_matrix.h"
#include "matrix/step_services.h"
#include "mesh/meshed_model.h"
#include "option/deformation/deform_set.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "source/source_services.h"

namespace {

// Adds the curl-curl stiffness of elements whose material has the deforming kind into a matrix,
// computed from the nodes as they stand now. Assembly first checks every such element for a
// positive Jacobian, then maps each pair of local edges through their unknown lists to matrix
// entries. It adds to what is there, so a second call on the same matrix without a reload would
// count the stiffness twice.
bool deforming(const _V_ELEMENT& e) {
  return e.material.property != nullptr &&
         material_motion_kind(e.material.property) == MOTION_KIND_DEFORMING;
}

bool has_links(const _UNKNOWN_LIST* list) { return list != nullptr && list->count > 0; }

}  // namespace

bool element_in_deforming_set(const _V_ELEMENT* element) {
  // The kind alone is not enough: the material must also be listed as deforming in at least one
  // set.
  if (!deforming(*element)) return false;
  const int32_t id = element->material.property->mat_id;
  for (int32_t s = 0; s < deform_sets.count; ++s)
    for (int32_t i = 0; i < deform_sets.sets[s].deform_count; ++i)
      if (deform_sets.sets[s].deform_mat_ids[i] == id) return true;
  return false;
}

void refuse_inverted_deforming_elements(int32_t element_count, const _V_ELEMENT* elements) {
  MY_POINT curls[MAX_ELEMENT_EDGES];
  for (int32_t i = 0; i < element_count; ++i) {
    const _V_ELEMENT& e = elements[i];
    if (!deforming(e)) continue;
    const _GAUSS_RULE* rule = *e.type->gauss_rule;
    for (int32_t g = 0; g < rule->point_count; ++g) {
      const double det = element_edge_curls_ws(&e, rule->coordinates[0][g],
                                               rule->coordinates[1][g], rule->coordinates[2][g],
                                               curls);
      // Written so that a NaN determinant, which fails every comparison, is refused along with
      // zero and negative ones.
      if (det > 0.0) continue;
      fail_invalid_argument("Mesh deformation turns element No. " + std::to_string(e.number) +
                            " of MAT_ID " + std::to_string(e.material.property->mat_id) +
                            " inside out (its Jacobian determinant is not positive at the "
                            "present motion position). Give a deformed mesh in which every "
                            "element keeps its orientation over the motion, or keep the motion "
                            "between POSITION0 and POSITION1.\n");
    }
  }
}

void assemble_deformed_element_matrices(_SPARSE_MATRIX* matrix) {
  // Comes before the marks are cleared and anything is added, so a refusal leaves the matrix as it
  // was.
  refuse_inverted_deforming_elements(no_v_elements, v_elements);
  matrix->scaled = 0;
  matrix->factor_done = 0;
  const int32_t* row_start = matrix->profile->row_start;
  const int32_t* columns = matrix->profile->columns;
  const double weight = theta * region_factor;
  std::vector<double> K(static_cast<size_t>(MAX_ELEMENT_EDGES * (MAX_ELEMENT_EDGES + 1) / 2));
  for (int32_t el = 0; el < no_v_elements; ++el) {
    const _V_ELEMENT& e = v_elements[el];
    if (!deforming(e)) continue;
    int32_t size = 0;
    curl_curl_element_matrix(&e, K.data(), &size);
    const int32_t n = e.type->edge_count;
    int32_t p = 0;
    for (int32_t i = 0; i < n; ++i) {
      const _UNKNOWN_LIST* li = e.edges[i]->unknowns;
      if (!has_links(li)) {
        // K holds the lower triangle row by row, row i starting at i(i + 1)/2, so a skipped row
        // must still move p past its i + 1 entries: row 2 starts at 3, and skipping it gives 6.
        p += i + 1;
        continue;
      }
      const double si = bit_test(e.edge_directions, i) ? 1.0 : -1.0;
      for (int32_t j = 0; j <= i; ++j, ++p) {
        const _UNKNOWN_LIST* lj = e.edges[j]->unknowns;
        if (!has_links(lj)) continue;
        const double sj = bit_test(e.edge_directions, j) ? 1.0 : -1.0;
        for (uint32_t a = 0; a < li->count; ++a) {
          const _UNKNOWN_LINK& la = li->links[a];
          if (la.code != A_EDGE) continue;
          // Within one list every unordered pair of links once.
          const uint32_t last = j == i ? a + 1 : lj->count;
          for (uint32_t b = 0; b < last; ++b) {
            const _UNKNOWN_LINK& lb = lj->links[b];
            if (lb.code != A_EDGE) continue;
            // Two different links on one unknown land on the diagonal, where the symmetric sum has
            // both K_ij and K_ji but the walk meets only one. With K[p] = 3 and signs,
            // coefficients and weight all 1, it adds 6. A link met with itself occurs once in the
            // sum and keeps factor 1.
            const double f = la.unknown == lb.unknown && !(j == i && a == b) ? 2.0 : 1.0;
            const double v = K[p] * si * sj * la.coefficient * lb.coefficient * f * weight;
            const int32_t at = locate_matrix_entry(la.unknown, lb.unknown, row_start, columns);
            matrix->values[at] += v;
            if (matrix->asymmetric != 0) matrix->upper_values[at] += v;
          }
        }
      }
    }
  }
}
