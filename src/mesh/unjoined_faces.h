// Open faces that lie on each other: where two parts of a mesh meet without
// matching faces (a quadrilateral against the two triangles that split it,
// triangles split along the other diagonal, a large face against smaller
// ones, or nodes given twice), the faces find no partner and would each
// become a wall of the outer boundary, so the parts would be solved as
// separate boxes. Nothing is changed; the caller refuses the mesh.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/quad_tri_joints.h"

// Two faces, by position in the list; -1 when there are none.
struct _UNJOINED_FACES {
  int32_t first;
  int32_t second;
};

// The first face in list order that another face lies on (coplanar, facing
// the other way, and overlapping over an area), with the lowest such
// partner. Faces are compared only when they have a corner at the same
// place (within distance_judge), so the work is linear in the faces.
_UNJOINED_FACES find_unjoined_faces(const std::vector<_QUAD_TRI_FACE>& faces);
