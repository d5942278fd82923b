// Generated native mesh files of structured grids: nx x ny x nz unit cubes
// as hexahedra, or each cube cut into six tetrahedra around its main
// diagonal (a conforming cut: neighbouring cubes cut their shared face
// along the same diagonal).
#pragma once

#include <cstdint>
#include <string>

// Node (i, j, k), 0 <= i <= nx ..., is number (k (ny + 1) + j) (nx + 1) + i + 1
// at (i h, j h, k h). Elements are numbered from 1 in cell order; every
// element has material id mat_id. Writes "GRID" and "CONC" sections to path.
// Fails (returns false) when the file cannot be written.
bool write_native_grid(const std::string& path, int32_t nx, int32_t ny, int32_t nz, bool tetra,
                       double h = 1.0, int32_t mat_id = 1);

// Counts of the grid: nodes, edges of the hexahedral or tetrahedral mesh
// (tetrahedra: Euler's relation V - E + F - C = 1 for a ball).
int64_t grid_node_count(int32_t nx, int32_t ny, int32_t nz);
int64_t grid_edge_count(int32_t nx, int32_t ny, int32_t nz, bool tetra);
