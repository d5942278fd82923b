// The layered (regular) meshes of steady-current runs with motion: a moving
// conductor meshed as a stack of identical layers along the motion, built
// from the block "14_2_Regular_Mesh_Condition_for_STEADY_CURRENT".
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"

// An edge from node i of layer k to node i of layer k + 1.
struct _REGULAR_EDGE_ENTRY {
  _EDGE* edge;
  int16_t sign;  // orientation of the edge along the stack
};

// An edge within a layer, between the nodes at positions first and second.
struct _REGULAR_TRANSVERSE_ENTRY {
  _EDGE* edge;
  int16_t sign;
  int32_t first;
  int32_t second;
};

struct _REGULAR_MESH_REGION {
  int32_t layers;                // L
  int32_t nodes_per_layer;       // n, also the parallel edges per layer
  int32_t transverse_per_layer;  // m
  int32_t full_turn;  // 1: layer 0 follows layer L - 1; 0: an extra layer L closes the period
  _NODE** nodes;      // (L + 1 - full_turn) layers of n
  _REGULAR_EDGE_ENTRY* parallel;          // L layers of n
  _REGULAR_TRANSVERSE_ENTRY* transverse;  // (L + 1 - full_turn) layers of m
};

struct _REGULAR_MESH_REGIONS {
  int32_t count;
  _REGULAR_MESH_REGION* records;
};
extern _REGULAR_MESH_REGIONS regular_mesh_regions;
