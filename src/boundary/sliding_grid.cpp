// The division of a moving coordinate on a sliding face's interface grid.
#include "boundary/sliding_grid.h"

#include <cmath>

#include "mesh/mesh_records.h"

// Divides a face's moving direction into uniform or tabulated divisions and returns an index and a
// fraction, using the snap limits that sliding_setup_state derives beforehand, so that a position
// close to a uniform line comes back with a fraction of exactly 0.
_SLIDING_SETUP_STATE sliding_setup_state(const _SLIDING_FACE* face, double displacement) {
  const double tau = face->fitness == 0.0 ? 1e-10 : face->fitness;
  return {tau, 1.0 - 0.49 * tau, face->pitch, displacement};
}

_DIVISION_POSITION locate_division(const _SLIDING_FACE* face, const _SLIDING_SETUP_STATE& state,
                                   double s) {
  const double low = 0.49 * state.tolerance;
  if (face->moving_direction_mat_id == 0 || face->division_points == nullptr) {
    const double q = s / state.pitch;
    const double k = std::floor(q);
    const double f = q - k;
    const int32_t ki = static_cast<int32_t>(k);
    if (f < low) return {ki, 0.0};
    // With a tolerance of 0.1 the limits are 0.049 and 0.951: q = 1.975 gives (2, 0), and q =
    // -0.01, floored to -1 with fraction 0.99, gives (0, 0).
    if (f > state.upper_limit) return {ki + 1, 0.0};
    return {ki, f};
  }
  const int32_t m = face->no_moving_direction_edges;
  const _FACE_POINT* p = face->division_points;
  // Whole periods above the last line; a period that is not positive would
  // never end the count.
  int32_t e = 0;
  if (face->period > 0.0 && s >= p[m].s) {
    const double periods = std::floor((s - p[m].s) / face->period) + 1.0;
    s -= periods * face->period;
    e = static_cast<int32_t>(periods);
    // Rounding in the division can leave s on or above the last line, and the bisection needs it
    // below.
    while (s >= p[m].s) {
      s -= face->period;
      ++e;
    }
  }
  int32_t lo = 0, hi = m;
  const double judge2 = distance_judge * distance_judge;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (s > p[mid].s - judge2)
      lo = mid;
    else
      hi = mid;
  }
  const double w = lo == m ? p[m].s - p[0].s : p[lo + 1].s - p[lo].s;
  double f = w != 0.0 && w > distance_judge ? (s - p[lo].s) / w : 0.0;
  if (f < low)
    f = 0.0;
  else if (f > state.upper_limit)
    f = 1.0;
  return {lo + m * e, f};
}
