// The post file "regularization" of REGULARIZATION 2: the generated surface
// elements that carry the coils' regularization potential, with the last
// solved potential at their nodes and its surface field at their centres.
#include <cmath>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "io/solver_settings.h"
#include "mesh/meshed_model.h"
#include "post/gmsh_writer.h"
#include "post/post_writers.h"
#include "potential/unknown_list.h"
#include "source/coil/source_regularization.h"

namespace {

constexpr int32_t kFileKind = 0;
// Generated faces have numbers of their own; the offset keeps them apart
// from the mesh's elements in a viewer.
constexpr int32_t kFaceNumberOffset = 1000000;
constexpr int32_t kFaceProperty = 10000;

bool carries_potential(const _S_ELEMENT& face) {
  return (face.kind == S_KIND_PLAIN || face.kind == S_KIND_GENERATED) && face.type != nullptr &&
         face.nodes != nullptr;
}

// The formats whose writer set holds a mesh of its own with its rows: the
// native ones and Gmsh.
bool writable_format(int32_t format) {
  return format == MESH_FORMAT_NATIVE || format == MESH_FORMAT_NATIVE_CSV ||
         format == MESH_FORMAT_NATIVE_TOVRA || format == MESH_FORMAT_GMSH;
}

// phi at a node: the potential of its first LINK_CODE 10 link times the
// link's coefficient, 0 for a node without one (held at 0).
double node_potential(const _NODE* node, const double* potential) {
  const _UNKNOWN_LIST* list = node->unknowns;
  if (list == nullptr) return 0.0;
  for (uint32_t j = 0; j < list->count; ++j)
    if (list->links[j].code == REGULARIZATION_NODE)
      return potential[list->links[j].unknown - 1] * list->links[j].coefficient;
  return 0.0;
}

// F = -n x grad_s phi at the face's reference centre:
//   -sum_k phi_k r_k / J,  r_k = dN_k/du t_v - dN_k/dv t_u,  J = |t_u x t_v|.
void face_field(const _S_ELEMENT& face, const double* potential, double F[3]) {
  const _S_ELEMENT_TYPE* t = face.type;
  double dN[2 * 9];
  t->shape_derivatives(t->center[0], t->center[1], dN);
  double tu[3] = {0, 0, 0}, tv[3] = {0, 0, 0};
  for (int32_t k = 0; k < t->node_count; ++k) {
    const MY_POINT& X = face.nodes[k]->position;
    const double x[3] = {X.x, X.y, X.z};
    for (int32_t c = 0; c < 3; ++c) {
      tu[c] += dN[2 * k] * x[c];
      tv[c] += dN[2 * k + 1] * x[c];
    }
  }
  const double n[3] = {tu[1] * tv[2] - tu[2] * tv[1], tu[2] * tv[0] - tu[0] * tv[2],
                       tu[0] * tv[1] - tu[1] * tv[0]};
  const double J = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  F[0] = F[1] = F[2] = 0.0;
  if (!(J > 0.0)) return;
  for (int32_t k = 0; k < t->node_count; ++k) {
    const double phi = node_potential(face.nodes[k], potential);
    for (int32_t c = 0; c < 3; ++c) F[c] -= phi * (dN[2 * k] * tv[c] - dN[2 * k + 1] * tu[c]) / J;
  }
}

void write_faces(FILE* S, const _POST_WRITERS& w) {
  std::vector<char> written(static_cast<size_t>(no_nodes > 0 ? no_nodes : 0), 0);
  w.begin_nodes(S);
  for (int32_t f = 0; f < no_s_elements; ++f) {
    const _S_ELEMENT& face = s_elements[f];
    if (!carries_potential(face)) continue;
    for (int32_t k = 0; k < face.type->node_count; ++k) {
      const _NODE* node = face.nodes[k];
      const size_t i = static_cast<size_t>(node - nodes);
      if (written[i] != 0) continue;
      written[i] = 1;
      w.write_node(S, node->number, node->position);
    }
  }
  w.end_block(S);
  w.begin_elements(S);
  for (int32_t f = 0; f < no_s_elements; ++f) {
    const _S_ELEMENT& face = s_elements[f];
    if (!carries_potential(face)) continue;
    int32_t numbers[9];
    for (int32_t k = 0; k < face.type->node_count && k < 9; ++k) numbers[k] = face.nodes[k]->number;
    w.write_surface_element(S, face.number + kFaceNumberOffset, face.type, numbers, kFaceProperty);
  }
  w.end_block(S);
  gmsh_write_names_entities(S, GMSH_PROPERTY_MAP{{kFaceProperty, 2}});
  gmsh_write_nodes_elements(S);
}

}  // namespace

void refuse_unwritable_regularization_file() {
  if (cg_iteration == nullptr || cg_iteration->regularization != 2) return;
  if (post_data_format == 0)
    fail_invalid_argument(
        "REGULARIZATION 2 of block \"3_Potential_Gauge_Conditions\" writes the post file "
        "\"regularization\" in the POST_DATA_FILE format, and the job chooses none: choose one "
        "(NATIVE, NATIVE_CSV or GMSH) or set REGULARIZATION 1, which regularizes the same way "
        "without the file.\n");
  if (!writable_format(post_data_format))
    fail_invalid_argument(
        "REGULARIZATION 2 of block \"3_Potential_Gauge_Conditions\": the post file "
        "\"regularization\" is not available in the POST_DATA_FILE format " +
        std::string(format_table[post_data_format].name) +
        " in this build: use GMSH or a native format (NATIVE, NATIVE_CSV), or REGULARIZATION 1.\n");
}

void write_regularization_post_file(_SOURCE_REGULARIZATION* s) {
  if (cg_iteration == nullptr || cg_iteration->regularization != 2) return;
  refuse_unwritable_regularization_file();
  const int32_t step = ++s->post_steps;
  const double time = step;
  int32_t faces = 0, face_nodes = 0;
  for (int32_t f = 0; f < no_s_elements; ++f)
    if (carries_potential(s_elements[f])) {
      ++faces;
      face_nodes += s_elements[f].type->node_count;
    }
  // Each solve replaces the file: it shows the last potential.
  _BLOCKED_FILE* file = new_file("regularization", 0);
  // A writer that ends the job mid-file leaves the record freed.
  const ScopeExit release([&] { file = delete_file(file); });
  FILE* S = open_file(file, "w");
  const _POST_WRITERS& w = post_writers;
  w.write_header(S, kFileKind);
  write_faces(S, w);
  w.alloc_step_buffers(faces, 4, face_nodes, 1);
  w.begin_step(file, step, 15, time);
  w.begin_element_results(S, step, 16, time, "REGULARIZATION - FIELDS", 4);
  for (int32_t f = 0; f < no_s_elements; ++f) {
    const _S_ELEMENT& face = s_elements[f];
    if (!carries_potential(face)) continue;
    double F[3];
    face_field(face, s->potential, F);
    const double row[4] = {F[0], F[1], F[2], std::sqrt(F[0] * F[0] + F[1] * F[1] + F[2] * F[2])};
    w.write_values_with_property(S, face.number + kFaceNumberOffset, 4, row, face.type->native_code);
  }
  w.end_result_block(S);
  w.begin_node_results(S, step, 15, time, "REGULARIZATION - POT", 1);
  // A node shared by several faces has one row per face.
  for (int32_t f = 0; f < no_s_elements; ++f) {
    const _S_ELEMENT& face = s_elements[f];
    if (!carries_potential(face)) continue;
    for (int32_t k = 0; k < face.type->node_count; ++k) {
      const double phi = node_potential(face.nodes[k], s->potential);
      w.write_values(S, face.nodes[k]->number, 1, &phi);
    }
  }
  w.end_result_block(S);
  w.write_step(file, step, "REG", 160, 0, time);
  close_written_file(file);
}
