// Where a moving coordinate lies on the interface grid of a sliding face:
// the division that holds it and the fraction across it, with positions
// within the face's FITNESS band of a division line snapped onto the line.
#pragma once

#include <cstdint>

#include "boundary/sliding_faces.h"

// What the set-up of one face records before it locates anything on it:
// tau = FITNESS (1e-10 when FITNESS is 0), the upper snap limit 1 - 0.49 tau,
// the face's pitch and the displacement of the side being linked. Handed
// down explicitly so that faces can be set up one after another without a
// shared "current face".
struct _SLIDING_SETUP_STATE {
  double tolerance;
  double upper_limit;
  double pitch;
  double displacement;
};

_SLIDING_SETUP_STATE sliding_setup_state(const _SLIDING_FACE* face, double displacement);

struct _DIVISION_POSITION {
  int32_t k;  // absolute division index (floor; negative below 0)
  double a;   // fraction across division k, 0 <= a <= 1
};

// Uniform lines (moving_direction_mat_id 0) lie at k pitch: a fraction
// below 0.49 tau snaps to (k, 0), one above 1 - 0.49 tau to (k + 1, 0).
// Table lines (division_points, m = no_moving_direction_edges) repeat every
// period: whole periods above p_m are taken off and counted m divisions
// each; a fraction above the upper limit stays in its division as 1. A
// division not wider than distance_judge gives fraction 0.
_DIVISION_POSITION locate_division(const _SLIDING_FACE* face, const _SLIDING_SETUP_STATE& state,
                                   double s);
