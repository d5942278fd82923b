// The interface grid of the sliding faces: its unknowns (numbered after the
// regular ones) and, for a position of the moving side, the unknown list of
// every mesh edge and node of a side as weights on those unknowns.
//
// Per face, f = slide_ndiv, n = no_sliding_edges, e = 1 for a nonconformal
// face without a periodic image, else 0:
//   s-edge rows (n + 1, one per cross point; rows 0 / n inactive when their
//   point is on the axis or carries a fixed edge along the moving direction;
//   row n repeats row 0 times end_periodicity, or row 0 on a closed
//   polyline): f unknowns each, one per division, along the moving
//   direction;
//   cross-edge rows (n, one per strip): f + e unknowns at the division
//   lines, and a closing entry at line f that repeats entry 0 of the
//   partner row across the period (sign by SYMMETRY, mirrored for kind 3);
//   node rows (n + 1) when the face has node entries or the analysis
//   variant is not 0.
// Job thread only; faces are set up one after another.
#pragma once

#include <cstdint>

#include "boundary/sliding_faces.h"

// Numbers the interface unknowns of every face from first + 1 on and builds
// the rows; stores the count added in no_added_unknowns and returns the new
// unknown count.
int32_t update_sliding_interface(int32_t first, _SLIDING_FACES* table);

// Links the entries of one side of every face to the interface unknowns.
// no_unknowns: the regular unknown count (the base of the interface slots).
// initial: side 0 at displacement 0, building the disconnected flags (an
// interface unknown that no side-0 edge uses); otherwise side 1 at the
// displacement of its model's motion against side 0's. A face without the
// side is passed over. Each call replaces the side's compacted lists
// (link_lists, one header per entry, edges first, and links), and points the
// mesh edges and nodes at them. keep_displacement links with the
// displacement of the previous face or call. The rotation of stored link
// generations for transient runs with an equation of motion is refused
// (rotate_previous).
// Refused (logic error): a face node on no cross point that would take
// links, a face with a side 1 and no side 0 at a new position.
void setup_sliding_faces(int32_t no_unknowns, _SLIDING_FACES* table, bool initial,
                         bool rotate_previous, bool keep_displacement);

// Whether node unknowns take part: the analysis variant is not 0, or a face
// of sliding_faces has node entries.
bool sliding_option_used();

// The position of a model's motion along the face's moving direction: the
// rotation angle (radians) when the motion rotates, else its translation
// along period_axis; 0 without motion.
double sliding_side_position(const _SLIDING_FACE* face, const _MESHED_MODEL* model);
