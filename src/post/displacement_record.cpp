// The DISP record of a deforming mesh, of moving coils and of a sliding
// mesh (post/displacement_record.h).
#include "post/displacement_record.h"

#include <cstdio>
#include <vector>

#include "basic/coordinate_system.h"
#include "boundary/sliding_links.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "fem/element_types.h"
#include "fem/point.h"
#include "mesh/mesh_records.h"
#include "mesh/meshed_model.h"
#include "io/post_settings.h"
#include "property/mat_property.h"
#include "option/dynamic_motion/motion.h"
#include "option/deformation/deform_set.h"
#include "post/post_writers.h"
#include "source/coil/coil_bricks.h"

namespace {

// The nodes of the output materials' volume elements, which a sliding mesh
// displaces.
std::vector<uint8_t> output_material_nodes() {
  std::vector<uint8_t> mark(static_cast<size_t>(no_nodes > 0 ? no_nodes : 0), 0);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    const _MAT_PROPERTY* m = e.material.property;
    if (m == nullptr || (m->flags & MAT_OUTPUT) == 0) continue;
    for (int32_t k = 0; k < e.type->node_count; ++k) mark[static_cast<size_t>(e.nodes[k] - nodes)] = 1;
  }
  return mark;
}

// Of a sliding mesh, DISP 1 moves each rotor node by its rotor's motion
// (the fixed frame); any other value moves each stator node by minus the
// motion of the rotor across the face (the rotor's frame). Nodes without a
// motion get no row.
const _MOTION* sliding_node_motion(const _NODE& node, bool own) {
  return own ? node_model_data(&node) : node_other_model_data(&node);
}

}  // namespace

void write_displacement_record(_BLOCKED_FILE* file, int32_t step, double time) {
  int32_t rows = 0;
  const bool sliding = analysis_type.motion_sliding != 0 && analysis_type.motion_coil == 0;
  const bool own = post_file_disp == 1;
  std::vector<uint8_t> moved;
  if (sliding) {
    moved = output_material_nodes();
    for (int32_t i = 0; i < no_nodes; ++i)
      if (moved[static_cast<size_t>(i)] != 0 && sliding_node_motion(nodes[i], own) != nullptr)
        ++rows;
  }
  for (int32_t s = 0; s < deform_sets.count; ++s) rows += deform_sets.sets[s].node_count;
  // Moving coils move their drawn bricks, not the mesh.
  const bool coils = analysis_type.motion_coil != 0;
  if (coils) rows += count_moving_coil_brick_nodes();
  const _POST_WRITERS& w = post_writers;
  FILE* S = file->stream;
  w.alloc_step_buffers(0, 0, rows, 3);
  w.begin_step(file, step, 10, time);
  w.begin_displacements(S, step, 10, time, "DISP - DX, DY, DZ, - NODAL", 3);
  for (int32_t i = 0; sliding && i < no_nodes; ++i) {
    const _MOTION* motion = sliding_node_motion(nodes[i], own);
    if (moved[static_cast<size_t>(i)] == 0 || motion == nullptr) continue;
    MY_POINT d;
    if (own)
      node_motion_displacement(nodes[i].position, &d, motion);
    else
      node_motion_displacement_reversed(&nodes[i], &d, motion);
    w.write_node_vector(S, nodes[i].number, d);
  }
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
