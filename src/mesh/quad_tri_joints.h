// Quadrilateral/triangle joints (QUAD_TRI 1): where a quadrilateral face of
// one element meets two triangle faces that split it along a diagonal, the
// diagonal is an edge of the triangle side only. Its edge value is tied to
// the four edges of the quadrilateral, so that the tangential field on the
// face stays that of the quadrilateral side.
//
// The joints are found while each model's surface is defined, travel in the
// mesh data work file (behind its seal, after the sliding faces) and become
// unknown links once the unknowns are numbered. Job thread only.
#pragma once

#include <cstdint>
#include <vector>

struct _BLOCKED_FILE;
struct _EDGE;
struct _MESHED_MODEL;
struct _NODE;
struct _V_ELEMENT;

// A face of the model that found no conformal partner.
struct _QUAD_TRI_FACE {
  _NODE* corners[4];
  int32_t corner_count;
  _V_ELEMENT* element;
  int32_t face;
};

// One joint in memory: the diagonal, the two other edges of each triangle
// (in the triangle's edge order after the diagonal) and their signs, sign k
// being -(orientation of the diagonal in the triangle of master k) x
// (orientation of master k in that triangle).
struct _NONCONFORMAL_EDGE {
  _EDGE* inside_edge;
  _EDGE* master_edges[4];
  int32_t master_signs[4];
};

// A matched quadrilateral and its two triangles, by position in the list.
struct _QUAD_TRI_PAIR {
  int32_t quad;
  int32_t first;
  int32_t second;
};

// Forgets the joints of an earlier mesh definition.
void clear_quad_tri_joints();

// Pairs every quadrilateral of faces with the first two triangles that lie
// on three of its corners each, run around it in the opposite sense and
// share one diagonal; marks each diagonal EDGE_NONCONFORMAL_INSIDE and keeps
// the joint as the current model's section. Returns the pairs; a face is in
// at most one. Call once per model, in model order.
std::vector<_QUAD_TRI_PAIR> pair_quad_tri_faces(const std::vector<_QUAD_TRI_FACE>& faces);

// The joint sections of all models: per model an int32 count, then per
// joint nine int32 (inside edge, four master edges by number in their model,
// four signs).
void write_quad_tri_joints(_BLOCKED_FILE* file);

// Reads the sections back and resolves the edge numbers into the models'
// edge tables. A count beyond the model's edges, an edge number outside the
// model, a sign other than +-1, or an inside edge that the mesh does not
// mark as one ends the job naming the file (run pre-processing again).
void read_quad_tri_joints(_BLOCKED_FILE* file, _MESHED_MODEL* models);

// The joints of the pairings since clear_quad_tri_joints, or of the last
// reading.
int32_t quad_tri_joint_count();
const _NONCONFORMAL_EDGE* quad_tri_joints();
