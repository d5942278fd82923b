// The block pools of pre-processing: every pointer list, edge, centre,
// generated surface element and partner list that the mesh chain builds
// lives in them and dies with them when "mesh_data" has been written.
#pragma once

#include "basic/blocked_array.h"

struct _MESH_POOLS {
  _BLOCKED_ARRAY* node_lists;       // element node-pointer lists (8-byte entries)
  _BLOCKED_ARRAY* edge_lists;       // element edge-pointer lists (8-byte entries)
  _BLOCKED_ARRAY* edges;            // _EDGE records
  _BLOCKED_ARRAY* centers;          // MY_POINT records
  _BLOCKED_ARRAY* s_elements;       // generated _S_ELEMENT records
  _BLOCKED_ARRAY* related_lists;    // _RELATED_LIST headers
  _BLOCKED_ARRAY* related_entries;  // _RELATED_ENTRY records
};

extern _MESH_POOLS mesh_pools;

// Creates the pools (existing ones are kept).
void create_mesh_pools();

// Frees every pool and clears the record; nothing when none exist.
void free_mesh_pools();
