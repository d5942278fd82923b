// The outer surface of a cube of n x n x n cells as first-order triangles
// (two per cell face, corners counter-clockwise seen from outside), every
// edge and node with its own terms links of A_EDGE unknowns, installed as
// the far-boundary face list. For far-boundary tests and benchmarks that
// need the faces without a mesh file.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/mesh_records.h"
#include "potential/unknown_list.h"

struct _MATRIX_PROFILE;

struct CubeSurface {
  std::vector<_NODE> nodes;
  std::vector<_EDGE> edges;
  std::vector<_S_ELEMENT> faces;
  std::vector<_NODE*> node_refs;  // 3 per face
  std::vector<_EDGE*> edge_refs;  // 3 per face
  std::vector<_UNKNOWN_LIST> lists;
  std::vector<_UNKNOWN_LINK> links;
  int32_t unknowns = 0;
};

// Builds the surface of [0, n h]^3 for the registered TRIANGLE_N3E3 type
// (element types must be set up): edge unknowns 1.., then node unknowns,
// terms per entity. Installs the faces as global_s_elements in face order;
// clear_cube_surface_view() takes them out again.
void build_cube_surface(CubeSurface* surface, int32_t n, double h, int32_t terms);
void clear_cube_surface_view();

// The lower pattern of the faces' unknowns (each face couples all of its
// edges' and nodes' links); the caller frees it with free_matrix_profile.
_MATRIX_PROFILE* cube_surface_profile(const CubeSurface& surface);
