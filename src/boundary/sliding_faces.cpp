// The two sliding-face tables and their growth and release.
#include "boundary/sliding_faces.h"

#include <cstdlib>
#include <cstring>

#include "basic/allocation.h"
#include "basic/linked_list.h"
#include "potential/unknown_list.h"

// Holds the two global sliding-face tables and manages the memory behind them. Both start all
// zero, which is also the state free_sliding_faces returns them to, so a table can be grown again
// after its release. Growth moves the faces to a new array, while release goes from the inside
// out: arrays and sides of each face, then the face array.
_SLIDING_FACES sliding_faces = {};
_SLIDING_FACES nonconformal_faces = {};

_SLIDING_FACE* grow_sliding_faces(_SLIDING_FACES* table, int32_t n) {
  const size_t old_count = static_cast<size_t>(table->no_faces);
  const size_t new_count = old_count + static_cast<size_t>(n);
  _SLIDING_FACE* grown = QVX_CALLOC(_SLIDING_FACE, new_count);
  // The copy is shallow: the owned pointers move to the new array, so the old one is freed without
  // releasing what its faces point to.
  if (old_count != 0) std::memcpy(grown, table->faces, old_count * sizeof(_SLIDING_FACE));
  std::free(table->faces);
  table->faces = grown;
  table->no_faces = static_cast<int32_t>(new_count);
  return grown + old_count;
}

void free_sliding_side(_SLIDING_SIDE* side) {
  if (side == nullptr) return;
  std::free(side->edges);
  std::free(side->nodes);
  std::free(side->link_lists);
  std::free(side->links);
  std::free(side->previous_links);
  std::free(side->older_links);
  std::free(side);
}

void free_sliding_faces(_SLIDING_FACES* table) {
  for (int32_t i = 0; i < table->no_faces; ++i) {
    _SLIDING_FACE& f = table->faces[i];
    std::free(f.sliding_edges);
    std::free(f.moving_direction_edges);
    std::free(f.cross_points);
    std::free(f.division_points);
    std::free(f.interface_links);
    std::free(f.s_edge_rows);
    std::free(f.cross_edge_rows);
    std::free(f.node_rows);
    std::free(f.lines);
    std::free(f.line_ndiv);
    std::free(f.disconnected);
    free_sliding_side(f.sides[0]);
    free_sliding_side(f.sides[1]);
  }
  std::free(table->faces);
  std::free(table->owned_transforms);
  if (table->surface_list != nullptr) free_linked_list(table->surface_list);
  *table = _SLIDING_FACES{};
}
