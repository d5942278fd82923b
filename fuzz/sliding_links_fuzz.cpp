// Fuzz target: the sliding link records that follow the solution records of
// "solutions", read back (and skipped) as post-processing does, against a
// job of two sliding faces whose second one has a moving side of 3 edges
// and 2 nodes. The first byte: bit 0 a transient run, bit 1 reads three
// records in a row, bit 2 skips instead of reading; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "basic/allocation.h"
#include "boundary/sliding_links.h"
#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "mesh/meshed_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_job_folder();
  fuzz_open_check();
  const _ANALYSIS_TYPE saved = analysis_type;
  analysis_type.analysis_transient = data[0] & 1;
  std::vector<_NODE> nodes(4);
  std::vector<_EDGE> edges(3);
  for (size_t i = 0; i < edges.size(); ++i) {
    edges[i] = _EDGE{};
    edges[i].start = &nodes[i];
    edges[i].end = &nodes[i + 1];
  }
  _SLIDING_FACE* faces = grow_sliding_faces(&sliding_faces, 2);
  _SLIDING_SIDE* side = QVX_CALLOC(_SLIDING_SIDE, 1);
  side->no_edges = 3;
  side->edges = QVX_CALLOC(_SLIDING_EDGE_ENTRY, 3);
  for (int32_t k = 0; k < 3; ++k) side->edges[k].edge = &edges[static_cast<size_t>(k)];
  side->no_nodes = 2;
  side->nodes = QVX_CALLOC(_SLIDING_NODE_ENTRY, 2);
  for (int32_t k = 0; k < 2; ++k) side->nodes[k].node = &nodes[static_cast<size_t>(k)];
  faces[1].sides[1] = side;
  fuzz_write_file("solutions", data + 1, size - 1);
  _BLOCKED_FILE* file = new_file("solutions", 1);
  const int32_t records = (data[0] & 2) != 0 ? 3 : 1;
  fuzz_outcome([&] {
    open_file(file, "r");
    for (int32_t r = 0; r < records; ++r) {
      if ((data[0] & 4) != 0)
        skip_sliding_links(file);
      else
        read_sliding_links(&sliding_faces, file, 1);
    }
  });
  close_file(file);
  delete_file(file);
  free_sliding_faces(&sliding_faces);
  analysis_type = saved;
  fuzz_clear_check();
  return 0;
}
