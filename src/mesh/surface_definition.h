// Surface definition: what every face of every volume element is (boundary
// plane face, interior or region-interface face, periodic face, outer face),
// the boundary codes of nodes and edges, the generated surface elements,
// the periodic partner lists, and the gap-region records.
#pragma once

#include <cstdint>
#include <set>

#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"

// The face codes written to the boundary-surface output.
typedef std::set<int32_t> _FACE_CODE_SET;

// One model, on the current view (nodes, edges chain, elements). Interior
// faces are matched by sorting their corner sets and periodic faces through
// a spatial hash of their centres, so the work grows as n log n in the
// number of faces. Sliding and nonconformal faces and the MARC servo links
// end the job through their stand-ins until those subsystems exist.
void define_surface(_MESHED_MODEL* model, _FACE_CODE_SET* property_set);

// The image of the node's position under the condition (kinds 1-5; another
// kind leaves point unchanged).
void transform_periodic_point(const _PERIODIC_CONDITION* condition, const _NODE* node,
                              MY_POINT* point);

// 1 when the squared distance is below distance_judge^2.
int32_t point_equal(const MY_POINT* p, const MY_POINT* q);

// Gap-region records and the surface-kind counts of one model.
void set_s_region(_MESHED_MODEL* model);

// Generated elements' face codes start at this base per model (+100 per
// model); reset to 0 with the boundary-surface output.
extern int32_t face_code_base;
