// Fuzz target: the quadrilateral/triangle joint sections at the end of
// "mesh_data" as a later phase reads them back, against two models (6 and 4
// edges). The first byte marks which edges of the first model are inside
// edges (bit k: edge k + 1); the rest is the sections. Every joint read must
// name edges of its model and signs of +-1, and the constraint must run.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "io/files.h"
#include "mesh/meshed_model.h"
#include "mesh/quad_tri_joints.h"
#include "potential/unknown_list.h"
#include "potential/unknown_numbering.h"

namespace {

struct FUZZ_MODEL {
  std::vector<_NODE> nodes;
  std::vector<_EDGE> edges;
  _MESHED_MODEL model = {};
  FUZZ_MODEL(int32_t edge_count, uint32_t inside)
      : nodes(static_cast<size_t>(edge_count) + 1), edges(static_cast<size_t>(edge_count)) {
    for (size_t i = 0; i < edges.size(); ++i) {
      edges[i] = _EDGE{};
      edges[i].number = static_cast<int32_t>(i) + 1;
      edges[i].start = &nodes[i];
      edges[i].end = &nodes[i + 1];
      if ((inside >> i) & 1u) edges[i].flags |= EDGE_NONCONFORMAL_INSIDE;
      else edges[i].unknowns = add_unknown_link_entry(nullptr, A_EDGE, static_cast<int32_t>(i) + 1, 1.0);
    }
    model.nodes = nodes.data();
    model.no_nodes = static_cast<int32_t>(nodes.size());
    model.edges = edges.data();
    model.no_edges = edge_count;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_job_folder();
  fuzz_open_check();
  FUZZ_MODEL first(6, data[0]), second(4, 0);
  first.model.next = &second.model;
  fuzz_write_file("mesh_data", data + 1, size - 1);
  _BLOCKED_FILE* file = new_file("mesh_data", 1);
  fuzz_outcome([&] {
    open_file(file, "r");
    read_quad_tri_joints(file, &first.model);
    for (int32_t i = 0; i < quad_tri_joint_count(); ++i) {
      const _NONCONFORMAL_EDGE& j = quad_tri_joints()[i];
      for (int32_t k = 0; k < 4; ++k)
        if (j.master_signs[k] * j.master_signs[k] != 1) __builtin_trap();
    }
    constrain_nonconformal_edges(first.model.edges, 10);
  });
  close_file(file);
  delete_file(file);
  clear_quad_tri_joints();
  free_unknown_list_pools();
  fuzz_clear_check();
  return 0;
}
