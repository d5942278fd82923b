// The mesh definition chain: edges, second-order conversion, node, surface
// and element flags, the total-potential region and the tree gauge of every
// meshed model read from the mesh files.
#pragma once

#include <cstdint>

#include "mesh/meshed_model.h"

// Runs the chain over the chain of models (progress lines in "check":
// "end of define_edges", "end of define_nodes", "end of define_surface",
// "end of define_v_elements", "end of set_potential_region_on_edges").
// The mesh pools (mesh/mesh_pools.h) must exist.
void define_mesh(_MESHED_MODEL* models);

// The total-potential region pass over the current view: elements of a
// nonzero region that touch a thin conductor (or, with EXTEND_TOTAL, a
// region-0 element) join region 0; NODE_TOTAL marks region-0 nodes.
void trim_element_region_flags();

// Creates and numbers the edges of the current view (the edge created last
// is number 1), the element edge lists and direction bits, EDGE_FORWARD and
// EDGE_CND. Linear in the number of element edges. From 100,000 volume
// elements on, with more than one thread, the job's threads do it
// (mesh/edge_numbering.h), with the same result.
void define_edges();

// While define_edges runs: the edge joining nodes a and b, *sign = +1 when
// it runs a -> b, -1 when b -> a; a new edge (a -> b) when none exists.
_EDGE* find_or_create_edge(_NODE* a, _NODE* b, int32_t* sign);

// Node flags of one model: NODE_CND, NODE_DIELECTRIC, NODE_GAP, mesh index.
void define_nodes(_MESHED_MODEL* model);

// Volume-element flags (mesh index, int, slide, design) and centres.
void define_v_elements(_MESHED_MODEL* model);

// EDGE_TOTAL on the edges of region-0 elements and of impedance and
// thin-conductor surfaces.
void set_potential_region_on_edges();
