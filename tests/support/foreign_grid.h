// Files of a tetrahedral grid of n^3 cubes (six tetrahedra each) in the
// foreign mesh formats, for the converter tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>

// A Gmsh 4.1 file of the grid: one volume entity (physical 1), nodes
// numbered in a random order as a mesh generator leaves them.
bool write_gmsh_grid(const std::string& path, int32_t n);

// The grid in form 0 NASTRAN, 1 ABAQUS, 2 I-DEAS, 3 FEMAP, 4 VELMO, 5 MARC
// 6 ADVENTURE TetMesh or 7 DRAVK.
bool write_foreign_grid(const std::string& path, int32_t n, int32_t form);
