// The stiffness coupling of the source edges: read from the element
// stiffness file once per run, for the elements along region boundaries.
#include "matrix/source_h_matrix.h"

#include "basic/allocation.h"
#include "fem/element_geometry.h"
#include "io/files.h"
#include "matrix/element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/element_walk.h"
#include "matrix/matrix_profile.h"
#include "mesh/meshed_model.h"

bool source_adjacent_element(const _V_ELEMENT* element) {
  return (element->flags & V_ELEMENT_INT_MASK) != 0;
}

namespace {

void add_source_h_entries(double* values, const int32_t* row_pointers, const int32_t* columns) {
  open_file(element_h_matrices_file, "r");
  read_element_matrix_head(element_h_matrices_file, ELEMENT_MATRIX_H, no_v_elements);
  double K[ELEMENT_H_BUFFER];
  int32_t number = 0, count = 0;
  auto either = [](int32_t, bool, int32_t code) { return code == A_EDGE || code == A_EDGE_SOURCE; };
  // K(u, s) += H(i, j) s_i s_j c_a c_s: the walk visits each unordered pair
  // of links once, so both orders of the pair are taken here; the doubling
  // factor of the walk is for one unknown met twice, which an edge unknown
  // and a source edge never are.
  while (read_element_matrix_record(element_h_matrices_file, no_v_elements, K, ELEMENT_H_BUFFER,
                                    &number, &count)) {
    const _V_ELEMENT* e = &v_elements[number - 1];
    if (!source_adjacent_element(e) || e->edges == nullptr || count == 0) continue;
    const int32_t ne = e->type->edge_count;
    if (count != packed_size(ne))
      fail_corrupt_work_file(element_h_matrices_file, "holds an element matrix that does not fit its element.");
    const _UNKNOWN_LIST* lists[MAX_ELEMENT_EDGES];
    for (int32_t i = 0; i < ne; ++i) lists[i] = e->edges[i]->unknowns;
    const _ELEMENT_DOFS dofs{lists, nullptr, e->edge_directions, ne, 0};
    walk_element_matrix(K, dofs, false, either, either,
                        [&](int32_t, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double) {
                          if (a.code == A_EDGE && b.code == A_EDGE_SOURCE)
                            values[locate_source_matrix_entry(a.unknown, b.unknown, row_pointers, columns)] += x;
                          else if (a.code == A_EDGE_SOURCE && b.code == A_EDGE)
                            values[locate_source_matrix_entry(b.unknown, a.unknown, row_pointers, columns)] += x;
                        });
  }
  close_file(element_h_matrices_file);
}

}  // namespace

double* assemble_source_h_matrix(int32_t n, const int32_t* row_pointers, const int32_t* columns,
                                 int32_t nnz) {
  double* values = double_calloc(nnz > 0 ? static_cast<size_t>(nnz) : 1, __FILE__, __LINE__);
  if (n <= 0 || nnz == 0) return values;
  // A damaged element file ends the job from inside the walk: the values
  // must not stay behind.
  try {
    add_source_h_entries(values, row_pointers, columns);
  } catch (...) {
    free_and_null(&values);
    throw;
  }
  return values;
}
