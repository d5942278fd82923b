// An in-memory mesh view of n x n x n cubes of edge h, each cut into six
// first-order tetrahedra around its main diagonal (a conforming cut), with
// one A_EDGE unknown per edge numbered 1.. in edge order. For assembly tests
// and benchmarks that need the records without reading a mesh file.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/mesh_records.h"

struct TetraMesh {
  std::vector<_NODE> nodes;
  std::vector<_EDGE> edges;
  std::vector<_V_ELEMENT> elements;
  std::vector<_NODE*> node_refs;  // 4 per element
  std::vector<_EDGE*> edge_refs;  // 6 per element
};

// Builds the records for the registered TETRA_N4E6 type (element types and
// Gauss rules must be set up) and installs them as the current mesh view
// (nodes, edges, v_elements and their counts). Unknown lists come from the
// unknown-list pools; free them with free_unknown_list_pools.
void build_tetra_mesh(TetraMesh* mesh, int32_t nx, int32_t ny, int32_t nz, double h);

// The current mesh view cleared again (the records stay in the TetraMesh).
void clear_tetra_mesh_view();
