// Assembly of the thin-conductor face matrices into C.
#include "matrix/thin_conductor_assembly.h"

#include "fem/element_types.h"
#include "fem/s_element_geometry.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "matrix/element_matrices.h"
#include "matrix/element_walk.h"
#include "mesh/meshed_model.h"
#include "property/thin_conductor.h"

// Visits the input surface elements, integrates the matrix of each thin conductor face, scales it
// by the thickness and scatters it through walk_element_matrix into existing profile positions.
// Values accumulate, so the caller must have set the arrays up beforehand, whereas member codes
// are overwritten. The same addition goes to values and upper.
void assemble_thin_conductor_matrices(const _MATRIX_PROFILE* profile, double* values, double* upper,
                                      int32_t* members) {
  const bool node_rows = potential_without_phi == 0;
  const bool reduced = cg_iteration != nullptr && cg_iteration->reduced_system != 0;
  double K[THIN_CONDUCTOR_BUFFER];
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    _S_ELEMENT* s = &input_s_elements[i];
    if (s->kind != S_KIND_THIN_CONDUCTOR) continue;
    const int32_t size = integrate_s_element_matrix(s, node_rows, K);
    const double d = thin_conductor_thickness(s);
    for (int32_t k = 0; k < size; ++k) K[k] *= d;
    const _UNKNOWN_LIST* edge_lists[MAX_S_ELEMENT_EDGES];
    const _UNKNOWN_LIST* node_lists[MAX_S_ELEMENT_NODES];
    const _ELEMENT_DOFS dofs = s_element_dofs(s, edge_lists, node_lists);
    auto row_ok = [](int32_t block, bool node, int32_t code) {
      // With potential_option_c only the node-node block is kept; edge rows and columns drop out.
      if (block != BLOCK_NODE_NODE && potential_option_c) return false;
      return node ? (code == PHI_NODE || code == PHI_NODE_GIVEN) : code == A_EDGE;
    };
    walk_element_matrix(
        K, dofs, node_rows, row_ok, row_ok,
        [&](int32_t block, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double f) {
          const int32_t p =
              locate_matrix_entry(a.unknown, b.unknown, profile->row_start, profile->columns);
          int8_t member = 0;
          double add = x * f;
          if (block == BLOCK_NODE_EDGE) {
            // The node-edge block takes x without the factor f that the other blocks apply.
            add = x;
            member = 2;
            // The sign records which unknown is larger: 12 against 7 gives 2, 7 against 12 gives
            // -2; equal numbers give 0 and leave members unchanged.
            if (upper != nullptr)
              member = a.unknown > b.unknown ? 2 : (a.unknown < b.unknown ? -2 : 0);
          } else if (block == BLOCK_NODE_NODE) {
            // In the reduced system, node pairs with differing codes (PHI_NODE against
            // PHI_NODE_GIVEN) add nothing.
            if (reduced && a.code != b.code) return;
            member = 1;
          }
          values[p] += add;
          if (upper != nullptr) upper[p] += add;
          if (members != nullptr && member != 0) members[p] = member;
        });
  }
}
