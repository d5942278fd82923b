// The DISP record of a deforming mesh and of moving coils
// (post/displacement_record.h).
#include "post/displacement_record.h"

#include <cstdio>

#include "basic/coordinate_system.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "fem/point.h"
#include "mesh/mesh_records.h"
#include "option/dynamic_motion/motion.h"
#include "option/deformation/deform_set.h"
#include "post/post_writers.h"
#include "source/coil/coil_bricks.h"

void write_displacement_record(_BLOCKED_FILE* file, int32_t step, double time) {
  int32_t rows = 0;
  for (int32_t s = 0; s < deform_sets.count; ++s) rows += deform_sets.sets[s].node_count;
  // Moving coils move their drawn bricks, not the mesh.
  const bool coils = analysis_type.motion_coil != 0;
  if (coils) rows += count_moving_coil_brick_nodes();
  const _POST_WRITERS& w = post_writers;
  FILE* S = file->stream;
  w.alloc_step_buffers(0, 0, rows, 3);
  w.begin_step(file, step, 10, time);
  w.begin_displacements(S, step, 10, time, "DISP - DX, DY, DZ, - NODAL", 3);
  for (int32_t s = 0; s < deform_sets.count; ++s) {
    const _DEFORM_SET& set = deform_sets.sets[s];
    const bool rotates = motion_rotates(set.motion);
    for (int32_t k = 0; k < set.node_count; ++k) {
      const _NODE* node = set.node_pointers[k];
      // A rotating set keeps its states in the motion's cylindrical system.
      double at_rest[3] = {set.undeformed[3 * k], set.undeformed[3 * k + 1],
                           set.undeformed[3 * k + 2]};
      if (rotates) cylindrical_point_to_global(motion_axis(set.motion), at_rest);
      const MY_POINT d{node->position.x - at_rest[0], node->position.y - at_rest[1],
                       node->position.z - at_rest[2]};
      w.write_node_vector(S, node->number, d);
    }
  }
  if (coils) write_displaced_coil_bricks(S, w);
  w.end_result_block(S);
  w.write_step(file, step, "DISP", 100, 1, time);
  if (S != nullptr) std::fflush(S);
}
