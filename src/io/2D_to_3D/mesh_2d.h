// The two-dimensional native mesh an expansion starts from, and the
// expansion of it into a three-dimensional native mesh file.
//
// The 2-D file: lines whose first word (at most 4 characters, any case) is
// "UNIT" (a second word "MM" scales the coordinates read after it by
// 0.001), "GRID" (node lines: number x y z, until number -1) or "CONC"
// (elements: number, code, material and code % 100 node numbers, until
// number -1); a header "GRID," or "CONC," puts this and every later section
// in comma form. Other lines are skipped; an empty line ends the file.
// Element codes: 101 point, 102 line, 203 triangle, 204 quadrilateral.
//
// Job thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/mesh_records.h"

struct _ELEMENT_2D {
  int32_t number;
  int32_t code;
  int32_t material;
  std::vector<int32_t> nodes;  // indices into the node table
};

struct _MESH_2D {
  std::vector<_NODE> nodes;  // sorted by number
  std::vector<_ELEMENT_2D> elements;
  int32_t largest_node = 0;
  int32_t largest_element = 0;
};

// Reads the 2-D file path (name in reports) into mesh. A line that is not
// what its section holds: "Line <k> of file <name> is not a node line." /
// "... is not an element." (std::runtime_error). A number given twice:
// check_duplicate_nodes. An element node that is not in the table: "Node <n>
// is not found for element No. <m> in translate_2D_to_3D" (std::logic_error).
void translate_2D_to_3D(const std::string& path, const char* name, _MESH_2D* mesh);

// The 3-D native mesh of the expansion of block "12_Geometry" (and, for
// GEOMETRY 4, of the expansion description): reads name_2d of the job
// folder, writes name_3d (both with the ".csv" of the comma-separated mesh
// format). mesh_index 0 is the main mesh, i > 0 rotor mesh i.
void expand_2d_mesh(const char* name_2d, const char* name_3d, int32_t mesh_index);

// The expanded nodes of name_2d only, numbered with the node step of the
// last expand_2d_mesh call: the node file of a deforming mesh.
void expand_2d_mesh_copy(const char* name_2d, const char* name_3d);
