// The interface variables of the nonconformal faces and their identity rows.
#include "boundary/nonconformal_faces.h"

#include <algorithm>
#include <string>

#include "basic/failure.h"
#include "boundary/sliding_faces.h"
#include "boundary/sliding_interface.h"
#include "io/shape_function_order.h"
#include "matrix/matrix_profile.h"
#include "matrix/sparse_matrix.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"

namespace {

int32_t variables_base = 0;

}  // namespace

int32_t number_nonconformal_faces(int32_t last) {
  _SLIDING_FACES* table = &nonconformal_faces;
  variables_base = last;
  const int32_t total = update_sliding_interface(last, table);
  setup_sliding_faces(last, table, true, false, false);
  int32_t base = last;
  for (int32_t f = 0; f < table->no_faces; ++f) {
    renumber_inside_variables(&table->faces[f], base);
    base += table->faces[f].no_interface_unknowns;
  }
  return total;
}

void renumber_inside_variables(const _SLIDING_FACE* face, int32_t) {
  // Tying the face's variables to the periodic partners' unknowns is not
  // built, for faces with and without a periodic image alike: left untied,
  // a periodic boundary across the face would hold nothing there.
  for (const _SLIDING_SIDE* side : face->sides) {
    if (side == nullptr) continue;
    bool partnered = false;
    for (int32_t k = 0; k < side->no_edges && !partnered; ++k)
      partnered = side->edges[k].edge->related != nullptr && side->edges[k].edge->related->count != 0;
    for (int32_t k = 0; k < side->no_nodes && side->nodes != nullptr && !partnered; ++k)
      partnered = side->nodes[k].node->related != nullptr && side->nodes[k].node->related->count != 0;
    if (partnered)
      fail_invalid_argument(
          "Nonconformal face " + std::to_string(face->face_no) +
          " reaches a periodic boundary (PERIODIC_CONDITION): the face's interface variables "
          "are not tied to their periodic partners in this build. Keep the nonconformal face "
          "away from the periodic boundary.\n");
  }
}

int32_t nonconformal_variables_base() { return variables_base; }

void set_nonconformal_identity_rows(const _MATRIX_PROFILE* profile, double* values) {
  if (quad_tri != 2 || profile == nullptr || values == nullptr) return;
  const int32_t* rs = profile->row_start;
  // Variable j of a face is unknown base + 1 + j, row base + j.
  int64_t base = variables_base;
  for (int32_t f = 0; f < nonconformal_faces.no_faces; ++f) {
    const _SLIDING_FACE& face = nonconformal_faces.faces[f];
    const int32_t count = std::min(face.no_interface_variables, face.no_interface_unknowns);
    for (int32_t j = 0; face.disconnected != nullptr && j < count; ++j) {
      if (face.disconnected[j] == 0) continue;
      const int64_t r = base + j;
      if (r >= profile->n || rs[r + 1] - rs[r] != 1)
        fail_logic_error("Nonconformal face " + std::to_string(face.face_no) +
                         " counts variable " + std::to_string(j) +
                         " as used by no edge, and the system matrix couples it.\n");
      values[rs[r + 1] - 1 - rs[0]] = 1.0;
    }
    base += face.no_interface_unknowns;
  }
}
