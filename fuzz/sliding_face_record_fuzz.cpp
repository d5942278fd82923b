// Fuzz target: the sliding-face record at the end of "mesh_data" as a later
// phase reads it back, against a job of two sliding faces between a stator
// (mesh index 0, 4 nodes, 3 edges) and a rotor (mesh index 1, 3 nodes, 2
// edges). The first byte sets the node condition (bit 0: the first face has
// node entries; bit 1: POTENTIAL_WITHOUT_PHI) and the table (bit 2: the
// nonconformal faces of QUAD_TRI 2, whose numbers go to the entities'
// nonconformal_face); the rest is the record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "boundary/sliding_face_record.h"
#include "fuzz_support.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "mesh/meshed_model.h"

namespace {

struct FUZZ_MODEL {
  std::vector<_NODE> nodes;
  std::vector<_EDGE> edges;
  _MESHED_MODEL model = {};
  FUZZ_MODEL(int32_t node_count, int32_t edge_count, uint32_t index)
      : nodes(static_cast<size_t>(node_count)), edges(static_cast<size_t>(edge_count)) {
    for (size_t i = 0; i < edges.size(); ++i) {
      edges[i] = _EDGE{};
      edges[i].number = static_cast<int32_t>(i) + 1;
      edges[i].start = &nodes[i];
      edges[i].end = &nodes[i + 1];
      if (i > 0) edges[i - 1].next = &edges[i];
    }
    model.nodes = nodes.data();
    model.no_nodes = node_count;
    model.edges = edges.data();
    model.no_edges = edge_count;
    model.mesh_index = index;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_job_folder();
  fuzz_open_check();
  const int32_t saved_phi = potential_without_phi;
  potential_without_phi = (data[0] & 2) != 0 ? 1 : 0;
  FUZZ_MODEL stator(4, 3, 0), rotor(3, 2, 1);
  stator.model.next = &rotor.model;
  _SLIDING_FACES table = {};
  _SLIDING_FACE* faces = grow_sliding_faces(&table, 2);
  faces[0].slide_ndiv = 6;
  faces[1].slide_ndiv = 4;
  faces[0].has_node_entries = data[0] & 1;
  if ((data[0] & 4) != 0) {
    table.nonconformal_table = 1;
    faces[0].nonconformal = faces[1].nonconformal = 1;
  }
  fuzz_write_file("mesh_data", data + 1, size - 1);
  _BLOCKED_FILE* file = new_file("mesh_data", 1);
  fuzz_outcome([&] {
    open_file(file, "r");
    read_sliding_faces(file, &stator.model, &table);
  });
  close_file(file);
  delete_file(file);
  free_sliding_faces(&table);
  potential_without_phi = saved_phi;
  fuzz_clear_check();
  return 0;
}
