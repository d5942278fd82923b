// Edge creation of the current view with the job's threads: the same edges,
// numbers, orientations, element edge lists, direction bits and flags as
// the serial walk of define_edges (mesh/mesh_definition.h).
#pragma once

// Creates and numbers the edges of the current view. The walk order is the
// serial one (volume elements in table order, those without edge unknowns
// skipped, then the input surface elements); an edge is oriented as it is
// first met, edges are created in the order they are first met, the edge
// created last is number 1 and the chain runs from it. EDGE_CND comes from
// any conducting element of the edge, EDGE_FORWARD from the last volume
// element that has it. The edge records come from mesh_pools.edges, the
// element lists from mesh_pools.edge_lists. The result does not depend on
// the thread count. Internal faults end the job as logic errors.
void define_edges_in_parallel();
