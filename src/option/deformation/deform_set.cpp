// The deform-set table and the motion kinds of materials
// (option/deformation/deform_set.h).
#include "option/deformation/deform_set.h"

#include "basic/allocation.h"
#include "basic/coordinate_system.h"
#include "option/dynamic_motion/motion.h"
#include "property/mat_property.h"

// Holds the one table that ties moving materials to their motions, and translates two encodings:
// the motion kind packed in material flags and the direction kind that picks a motion's
// components. create_deform_sets gives zeroed sets, which are then filled through the global.
// Releasing leaves the pointers null and the counts zero, so a later release finds nothing left to
// free.
_DEFORM_SET_TABLE deform_sets = {nullptr, 0, 0, nullptr};

void create_deform_sets(int32_t count) {
  free_deform_sets();
  // The old table is already gone here, so a count of zero or less leaves an empty table, not the
  // previous one.
  if (count <= 0) return;
  deform_sets.sets = QVX_CALLOC(_DEFORM_SET, static_cast<size_t>(count));
  deform_sets.count = count;
}

void free_deform_set(_DEFORM_SET* set) {
  free_and_null(&set->node_pointers);
  free_and_null(&set->undeformed);
  free_and_null(&set->deformed);
  free_and_null(&set->rigid_mat_ids);
  free_and_null(&set->deform_mat_ids);
  free_and_null(&set->control_volumes);
  set->rigid_count = 0;
  set->deform_count = 0;
  set->control_volume_count = 0;
}

void free_deform_sets() {
  for (int32_t i = 0; i < deform_sets.count; ++i) free_deform_set(&deform_sets.sets[i]);
  free_and_null(&deform_sets.sets);
  free_and_null(&deform_sets.control_volume_elements);
  deform_sets = _DEFORM_SET_TABLE{nullptr, 0, 0, nullptr};
}

int32_t material_motion_kind(const _MAT_PROPERTY* material) {
  return static_cast<int32_t>((material->flags & MAT_MOTION_MASK) >> MAT_MOTION_SHIFT);
}

int32_t surface_material_motion_kind(const _SMAT_PROPERTY* material) {
  return static_cast<int32_t>((material->flags >> SMAT_MOTION_SHIFT) & 3u);
}

void set_material_motion_kind(_MAT_PROPERTY* material, int32_t kind) {
  // Clears the old kind before the new one goes in, and keeps two bits of it so that a larger
  // value cannot reach neighbouring flags.
  material->flags = (material->flags & ~MAT_MOTION_MASK) |
                    ((static_cast<uint32_t>(kind) & 3u) << MAT_MOTION_SHIFT);
}

void set_surface_material_motion_kind(_SMAT_PROPERTY* material, int32_t kind) {
  material->flags = (material->flags & ~(3u << SMAT_MOTION_SHIFT)) |
                    ((static_cast<uint32_t>(kind) & 3u) << SMAT_MOTION_SHIFT);
}

double motion_component(const _MOTION* m, int32_t i) {
  const double xyz[3] = {m->x, m->y, m->z};
  switch (m->direction_kind) {
    case 1:
    case 2:
    case 3:
      return i == 0 ? xyz[m->direction_kind - 1] : 0.0;
    case 4:
      return i == 0 ? m->phi : 0.0;
    case 5:  // x, y
    case 6:  // y, z
      // The index runs on from the first axis of the pair: kind 6 with i = 1 gives xyz[6 - 5 + 1]
      // = xyz[2], which is z. Kind 7 wraps from z to x and so has its own case.
      return i >= 0 && i < 2 ? xyz[m->direction_kind - 5 + i] : 0.0;
    case 7:  // z, x
      return i == 0 ? m->z : i == 1 ? m->x : 0.0;
    case 8:
      return i >= 0 && i < 3 ? xyz[i] : 0.0;
    default:
      return 0.0;
  }
}

int32_t motion_component_count(const _MOTION* m) {
  if (m->direction_kind >= 5 && m->direction_kind <= 7) return 1;
  return m->direction_kind == 8 ? 2 : 0;
}

bool motion_rotates(const _MOTION* m) { return m->phi_function != nullptr; }

const _COORDINATE_SYSTEM* motion_axis(const _MOTION* m) {
  return m->coordinate_system != nullptr ? m->coordinate_system : &global_coordinate;
}
