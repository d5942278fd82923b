// The settings record of the mesh definition chain.
#include "mesh/mesh_settings.h"

#include "basic/allocation.h"
#include "mesh/boundary_planes.h"

static _MESH_SETTINGS start_settings() {
  _MESH_SETTINGS settings{};
  settings.materials = material_subsystem_queries();
  return settings;
}

_MESH_SETTINGS mesh_settings = start_settings();

void reset_mesh_settings() {
  free_plane_list(&mesh_settings.bn0_planes);
  free_plane_list(&mesh_settings.ht0_planes);
  free_and_null(&mesh_settings.ht0_ids_of_bn0_block);
  free_and_null(&mesh_settings.bn0_ids_of_ht0_block);
  free_and_null(&mesh_settings.a0_lines);
  free_and_null(&mesh_settings.periodic_conditions);
  mesh_settings = start_settings();
  distance_judge = DEFAULT_DISTANCE_JUDGE;
}
