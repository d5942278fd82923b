// The sliding link record that follows every solution record of
// "solutions" in sliding-mesh runs: per face the unknown lists of the
// moving side's edges and nodes at the step's position. Little-endian, no
// padding: int32 edge count (0: no moving side); when not 0 int32 link
// count; per edge a list; int32 node count; per node a list. A list is an
// int32 entry count and per entry int32 link code, int32 unknown,
// float64 coefficient.
#pragma once

#include <cstdint>

#include "boundary/sliding_faces.h"

struct _BLOCKED_FILE;

void write_sliding_links(_SLIDING_FACES* table, _BLOCKED_FILE* file);

// Reads one record into the moving sides and points their mesh edges and
// nodes at it. In a transient run with keep set, each list keeps two link
// sets: the first holds the record before the last one, the third the last
// one (the second the one before that); otherwise the first set is the
// record's. The record is read and checked whole before any of it is used:
// counts that do not fit the sides of this job, a link count other than the
// lists hold, an unknown below 1 or a record that ends early end the job
// (runtime error "file <name> holds a sliding link record that ...").
void read_sliding_links(_SLIDING_FACES* table, _BLOCKED_FILE* file, int32_t keep);

// The last record read by read_sliding_links (keep set, transient run)
// becomes the first set of every list, the one before it the second: the
// window of stored steps reports its last step, which has no step after it,
// with the links of that step.
void take_newest_sliding_links(_SLIDING_FACES* table);

// Moves past one record of sliding_faces, refusing what read_sliding_links
// refuses about its counts.
void skip_sliding_links(_BLOCKED_FILE* file);

// d = image of p under the motion minus p (zero without motion); the
// reversed form p minus the image.
void node_motion_displacement(const MY_POINT& p, MY_POINT* d, const struct _MOTION* motion);
void node_motion_displacement_reversed(const _NODE* node, MY_POINT* d,
                                       const struct _MOTION* motion);

// 1-based number of the first face on which every given node lies on a
// cross point; 0 when none (the first face when count is 0).
int32_t nodes_on_sliding_face(const _SLIDING_FACES* table, _NODE* const* nodes, int32_t count);
