// Reading of a Gmsh mesh file (format 4.1, ASCII) into flat node and
// element lists: the whole file is read at once, its lines indexed, and the
// node and element lines parsed on the job's threads.
#pragma once

#include <cstdint>

#include "io/native_geom_scan.h"

// What a Gmsh file gave: the lists in the native element codes and node
// order, and which of the two sections the file holds.
struct _GMSH_MESH {
  _NATIVE_MESH_LISTS lists;  // coordinates as the file gives them, no unit
  bool has_nodes;            // a "$Nodes" section was read
  bool has_elements;         // an "$Elements" section was read
};

// Reads path into mesh on threads threads (at least 1). Nodes and elements
// keep their tags, in file order; every element of a converted type is
// listed (points and lines too) with its node tags in the native node
// order (gmsh_native_node_map) and the material of its entity: the first
// physical tag of the entity (dimension, tag) of its block, 1 when the
// entity has none. The entry's line is its first line in the native text
// the converter writes from these lists.
// Every fault of the input ends the job through the failure protocol
// (std::invalid_argument) with a text "GMSH_to_NATIVE: <what> (file <path>,
// line <n>)": the first fault in file order, whatever the thread count (see
// io/gmsh_to_native.h for the list). An unopenable file is a logic error.
void read_gmsh_file(const char* path, int32_t threads, _GMSH_MESH* mesh);
