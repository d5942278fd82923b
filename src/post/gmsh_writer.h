// The Gmsh 4.1 ASCII writer set (post format "gmsh"): mesh files with
// physical names, entities, nodes and elements, and result files with one
// node or element view per vector and scalar column of each record.
//
// Job thread only. The node and element collections fill during a mesh
// pass and are emptied by gmsh_write_nodes_elements; free_gmsh_writer
// restores the start state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>

// Stores the Gmsh set in slots 0-19 of post_writers (slot 20 untouched)
// and derives the cell node orders of the registered element types.
void install_gmsh_writer();

// property number (MAT_ID or SMAT_ID) -> dimension of its elements
using GMSH_PROPERTY_MAP = std::map<int32_t, int32_t>;

// "$PhysicalNames" and "$Entities" of the map; nothing unless the post
// format is gmsh.
void gmsh_write_names_entities(FILE* stream, const GMSH_PROPERTY_MAP& properties);

// "$Nodes" and "$Elements" of what was collected, then empties both
// collections; nothing unless the post format is gmsh. An element whose
// nodes were not all collected ends the job with a runtime error naming the
// element and the node (a file that Gmsh would refuse is never written).
void gmsh_write_nodes_elements(FILE* stream);

// Gmsh element type of a cell of this many nodes; 0 when Gmsh has none.
int32_t gmsh_volume_type(int32_t nodes);
int32_t gmsh_surface_type(int32_t nodes);

void free_gmsh_writer();
