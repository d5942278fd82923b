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

// The grid for the site mesh readers. format 23 NORVALIKA: a square of
// side^2 cells of 2.5 mm, two triangles each, side the integer nearest
// sqrt(3 n^3) (about as many triangles as the grid has tetrahedra), every
// third triangle listed for material 2 and every eleventh for 3. format 24
// VRN: the tetrahedral grid (material 1 or 2 by cube), every hex_every-th
// cube a hexahedron instead (0: none), each element's four leading numbers
// on one line and its nodes on the next.
bool write_site_grid(const std::string& path, int32_t n, int32_t format, int32_t hex_every = 0);
