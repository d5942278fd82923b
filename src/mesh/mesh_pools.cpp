// The block pools of pre-processing.
#include "mesh/mesh_pools.h"

#include "fem/point.h"
#include "mesh/mesh_records.h"

// Creates the block pools on demand and releases them together. Whatever was allocated from a
// pool, such as partner lists, becomes invalid once free_mesh_pools has run.
_MESH_POOLS mesh_pools = {};

// Keeping a pool that already exists makes a repeated call harmless and leaves the records already
// taken from it valid.
static void create_if_absent(_BLOCKED_ARRAY** pool, int32_t size) {
  if (*pool == nullptr) *pool = create_blocked_array(size);
}

void create_mesh_pools() {
  create_if_absent(&mesh_pools.node_lists, sizeof(void*));
  create_if_absent(&mesh_pools.edge_lists, sizeof(void*));
  create_if_absent(&mesh_pools.edges, sizeof(_EDGE));
  create_if_absent(&mesh_pools.centers, sizeof(MY_POINT));
  create_if_absent(&mesh_pools.s_elements, sizeof(_S_ELEMENT));
  create_if_absent(&mesh_pools.related_lists, sizeof(_RELATED_LIST));
  create_if_absent(&mesh_pools.related_entries, sizeof(_RELATED_ENTRY));
}

void free_mesh_pools() {
  free_blocked_array(&mesh_pools.node_lists);
  free_blocked_array(&mesh_pools.edge_lists);
  free_blocked_array(&mesh_pools.edges);
  free_blocked_array(&mesh_pools.centers);
  free_blocked_array(&mesh_pools.s_elements);
  free_blocked_array(&mesh_pools.related_lists);
  free_blocked_array(&mesh_pools.related_entries);
}
