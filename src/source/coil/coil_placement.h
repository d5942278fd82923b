// Whether a COIL source's conductors lie in its own region of the mesh.
#pragma once

#include <cstdint>

struct _FIELD_SOURCE;
struct _POINT_LOCATOR;

// Samples the centreline of every conductor of the COIL source s (five
// points along each of its bricks or lines, at rest, in global
// coordinates; pick-up paths and field kinds without a conductor are
// passed over) and ends the job through the failure protocol
// (std::logic_error naming the entry, the point, the element and its
// MAT_ID) at the first point that lies in volume elements of the grid's
// table none of which has region code region. Points outside the mesh pass
// (a symmetric model holds a part of a whole coil). Serial.
void refuse_coil_outside_its_region(const _FIELD_SOURCE* s, int32_t region,
                                    const _POINT_LOCATOR& grid);
