// Up-wind and down-wind links of the layered meshes of steady-current runs:
// every edge and node of a layered region is linked to the corresponding
// unknown of the previous (UPWIND) and the next (DOWNWIND) layer.
#pragma once

// After unknown numbering, for every region of regular_mesh_regions. A link
// is added only to an edge or node that has none of that code yet; a
// neighbour without an A_EDGE (edges) or PHI_NODE (nodes) link adds none.
void define_upwind_links();
