// The settings record of the mesh definition chain.
#include "mesh/mesh_settings.h"

#include "basic/allocation.h"
#include "mesh/boundary_planes.h"

// Supplies the start state of the settings record and brings the record back to it. All fields
// start as zero or null except the material queries. A reset must free the owned lists before it
// assigns the new state, because the assignment overwrites the pointers needed to free them.
static _MESH_SETTINGS start_settings() {
  _MESH_SETTINGS settings{};
  settings.materials = material_subsystem_queries();
  return settings;
}

_MESH_SETTINGS mesh_settings = start_settings();

void free_boundary_settings() {
  _MESH_SETTINGS& s = mesh_settings;
  free_plane_list(&s.bn0_planes);
  free_plane_list(&s.ht0_planes);
  free_and_null(&s.ht0_ids_of_bn0_block);
  free_and_null(&s.bn0_ids_of_ht0_block);
  free_and_null(&s.a0_lines);
  free_and_null(&s.periodic_conditions);
  s.far_boundary_condition = 0;
  // The counts drop with their arrays, so a loop over a count does not reach a freed list.
  s.ht0_ids_count = s.bn0_ids_count = s.a0_line_count = s.periodic_condition_count = 0;
  distance_judge = DEFAULT_DISTANCE_JUDGE;
}

void reset_mesh_settings() {
  free_boundary_settings();
  mesh_settings = start_settings();
}
