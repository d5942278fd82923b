// The COIL load vector of the POTENTIAL 4 formulation.
#include "source/coil/coil_dc_load_vector.h"

#include <vector>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "matrix/element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/element_walk.h"
#include "matrix/matrix_profile.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "source/coil/coil_source.h"
#include "source/coil/coil_source_vector.h"
#include "source/field_sources.h"

// Builds the right-hand side that a coil's vector potential induces in the node equations. The
// first function fills the edge values from the coil's data; the second calls it, then streams the
// element matrices from the work file and subtracts each selected matrix entry times its edge
// value from b. The edge values must therefore be complete before the first record is read.
void external_field_source_A_on_edges_direct_current(const _FIELD_SOURCE* source, double* a_edges,
                                                     int32_t* edge_marks) {
  // The static_cast below does no checking of its own, so the kind must be confirmed first.
  QVX_CHECK(source->kind == SOURCE_COIL && source->kind_data != nullptr);
  coil_source_edge_values(static_cast<const _COIL_SOURCE*>(source->kind_data), a_edges, edge_marks);
}

void load_vector_by_external_field_source_direct_current2(int32_t n, const _FIELD_SOURCE* source,
                                                          double* b, double* a_edges,
                                                          int32_t* edge_marks) {
  external_field_source_A_on_edges_direct_current(source, a_edges, edge_marks);
  // Elements sharing a node add to the same row, so b must start at zero; rows that no coupling
  // reaches stay 0.
  for (int32_t i = 0; i < n; ++i) b[i] = 0.0;
  _BLOCKED_FILE* file = element_c_matrices_file;
  open_file(file, "r");
  read_element_matrix_head(file, ELEMENT_MATRIX_C, no_v_elements);
  std::vector<double> buffer(ELEMENT_C_BUFFER);
  double* K = buffer.data();
  int32_t number = 0, count = 0;
  // The two filters together admit only pairs of a node potential and a source edge.
  auto node_row = [](int32_t block, bool node, int32_t code) {
    return block == BLOCK_NODE_EDGE && node && code == PHI_NODE;
  };
  auto source_column = [](int32_t block, bool node, int32_t code) {
    return block == BLOCK_NODE_EDGE && !node && code == A_EDGE_SOURCE;
  };
  try {
    while (read_element_matrix_record(file, no_v_elements, K, ELEMENT_C_BUFFER, &number, &count)) {
      const _V_ELEMENT* e = &v_elements[number - 1];
      // Tested before the size check, since an empty record would fail it.
      if (count == 0 || e->edges == nullptr) continue;
      const int32_t ne = e->type->edge_count, nn = e->type->node_count;
      // An element with 6 edges and 4 nodes must hold packed_size(10) values; another count would
      // misplace the entries in the walk.
      if (count != packed_size(ne + nn))
        fail_corrupt_work_file(file, "holds an element matrix that does not fit its element: rerun "
                                     "the matrix phase (MAKE_SYSTEM_MATRICES 1).");
      const _UNKNOWN_LIST* edge_lists[MAX_ELEMENT_EDGES];
      const _UNKNOWN_LIST* node_lists[MAX_ELEMENT_NODES];
      for (int32_t j = 0; j < ne; ++j) edge_lists[j] = e->edges[j]->unknowns;
      for (int32_t i = 0; i < nn; ++i) node_lists[i] = e->nodes[i]->unknowns;
      const _ELEMENT_DOFS dofs{edge_lists, node_lists, e->edge_directions, ne, nn};
      walk_element_matrix(K, dofs, true, node_row, source_column,
                          [&](int32_t, const _UNKNOWN_LINK& node, const _UNKNOWN_LINK& edge, double x,
                              double) {
                            QVX_CHECK(node.unknown >= 1 && node.unknown <= n);
                            // Unknown numbers start at 1: with node unknown 3, edge unknown 5, x =
                            // 2 and a_edges[4] = 0.5, b[2] drops by 1.
                            b[node.unknown - 1] -= x * a_edges[edge.unknown - 1];
                          });
    }
  } catch (...) {
    close_file(file);
    throw;
  }
  close_file(file);
}
