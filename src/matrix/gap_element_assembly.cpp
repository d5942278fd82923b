// The gap elements' share of the curl-curl matrix.
#include "matrix/gap_element_assembly.h"

#include <string>

#include "basic/failure.h"
#include "fem/element_types.h"
#include "fem/s_element_geometry.h"
#include "matrix/element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/element_walk.h"
#include "matrix/matrix_services.h"
#include "mesh/meshed_model.h"
#include "property/surface_material.h"

// Adds the stored gap matrices of the surface regions to the values of the curl-curl system
// matrix. Each record number picks a region's surface, whose edges supply the unknown lists for
// walk_element_matrix; the walk applies edge signs and link coefficients, and the visitor adds
// each product at its located entry. Reading starts at the file's current position, so the
// sections before the gap section must already have been consumed.
bool gap_elements_used() { return gap_element_used != 0; }

void assemble_gap_element_matrices(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile,
                                   double* values) {
  double M[GAP_ELEMENT_BUFFER];
  int32_t number = 0, count = 0;
  // The region tables of the models lie one after the other, so the running
  // gap number indexes them as one table.
  while (read_element_matrix_record(file, no_s_regions, M, GAP_ELEMENT_BUFFER, &number, &count)) {
    const _S_ELEMENT* s = s_regions[number - 1].surface;
    const int32_t ne = s->edges != nullptr ? s->type->edge_count : 0;
    // A face without edges accepts only an empty record; one with 4 edges needs 4 * 5 / 2 = 10
    // values.
    if (count != packed_size(ne))
      fail_runtime_error("A gap element matrix does not fit its face (" + std::to_string(count) +
                         " values for " + std::to_string(packed_size(ne)) + ").\n");
    const _UNKNOWN_LIST* lists[MAX_S_ELEMENT_EDGES];
    for (int32_t i = 0; i < ne; ++i) lists[i] = s->edges[i]->unknowns;
    // The node lists may be null because the node count is 0 and the walk is told to leave out
    // node rows.
    const _ELEMENT_DOFS dofs{lists, nullptr, &s->edge_directions, ne, 0};
    auto edge = [](int32_t, bool, int32_t code) { return code == A_EDGE; };
    walk_element_matrix(
        M, dofs, false, edge, edge,
        [&](int32_t, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
          values[locate_matrix_entry(a.unknown, b.unknown, profile->row_start, profile->columns)] +=
              x * d;
        });
  }
}
