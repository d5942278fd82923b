// The sliding-face record that ends "mesh_data" (and "nonconformal_edges"):
// per face the scalars of its cross polyline, the cross points and the edge
// and node entries of both sides, references stored as positions within
// their meshed model. Little-endian int32 and binary64, no padding:
//   int32 face count; per face: int32 n, ndiv, first row, last row, first
//   axis, last axis; float64 period; int32 axis; float64 pitch; int32
//   interface unknowns; (n + 1) x (u, s, v) float64; edge part of side 0,
//   of side 1; under the node condition node part of side 0, of side 1.
//   Edge part: int32 count; when not 0: int32 mesh index, then per entry
//   int32 edge number (1-based), int32 face number, int32 start index,
//   int32 end index, float64 start s, float64 end s.
//   Node part: int32 count; when not 0: int32 mesh index, then per entry
//   int32 node position (0-based), int32 face number, int32 index,
//   float64 s.
// Node condition: potential_without_phi is 0 and the face has node entries
// or the analysis variant is not 0.
#pragma once

#include <cstdint>

#include "boundary/sliding_faces.h"

struct _BLOCKED_FILE;
struct _MESHED_MODEL;

// Appends the record of table at the file's position, then releases every
// face's cross points and side records. models: the chain of meshed models.
void write_sliding_faces(_BLOCKED_FILE* file, _MESHED_MODEL* models, _SLIDING_FACES* table);

// Reads the record into the faces the table holds (the control input of the
// same job made them), giving each face new cross points and side records
// and writing the stored face numbers into the edges and nodes. The whole
// record is read and checked before any of it is used: a record that ends
// early, or whose face count, divisions, flags, counts, mesh indices, edge
// numbers, node positions or cross indices do not fit this job's input and
// models, ends the job (runtime error "file <name> holds a sliding-face
// record ...") and leaves table and mesh as they were.
void read_sliding_faces(_BLOCKED_FILE* file, _MESHED_MODEL* models, _SLIDING_FACES* table);
