// The division of a moving coordinate on the interface grid: uniform lines
// and lines from the division points, with the FITNESS snapping bands.
#include "boundary/sliding_grid.h"

#include <gtest/gtest.h>

#include "mesh/mesh_records.h"

namespace {

// Runs locate_division over a table of positions and compares the division number k and the
// fraction a within it. Uniform rows divide s by the pitch: 0.203 / 0.1 gives k = 2, a = 0.03.
TEST(SlidingGrid, LocatesAndSnapsOnUniformAndTableLines) {
  // Table lines at 0, 0.1, 0.3, 0.6 of a period 0.6 (m = 3).
  _FACE_POINT points[4] = {{0, 0, 0.0}, {0, 0, 0.1}, {0, 0, 0.3}, {0, 0, 0.6}};
  const double saved_judge = distance_judge;
  // This tolerance is global. The checks below are EXPECTs, which do not leave the test early, so
  // the old value is restored even when a row fails.
  distance_judge = 1e-4;
  struct ROW {
    const char* what;
    double pitch, fitness;
    int32_t table;  // 1: division points
    double s;
    int32_t k;
    double a;
  };
  // Negative s rounds down: -0.05 / 0.1 = -0.5 gives k = -1, a = 0.5. Table rows add 3 per period,
  // so 1.4 is 0.2 plus two periods and k = 1 + 2 x 3 = 7.
  const ROW rows[] = {
      {"inside a division", 0.1, 0.01, 0, 0.203, 2, 0.03},
      {"just above a line snaps down", 0.1, 0.01, 0, 0.20004, 2, 0.0},
      {"just below a line moves to the next division", 0.1, 0.01, 0, 0.29996, 3, 0.0},
      {"FITNESS 0 snaps only below 4.9e-11", 0.1, 0.0, 0, 0.1 * (2 + 4e-11), 2, 0.0},
      {"FITNESS 0 keeps 1e-9", 0.1, 0.0, 0, 0.1 * (2 + 1e-9), 2, 1e-9},
      {"negative s floors", 0.1, 0.01, 0, -0.05, -1, 0.5},
      {"table: middle of division 1", 0.2, 0.01, 1, 0.2, 1, 0.5},
      {"table: two periods on", 0.2, 0.01, 1, 0.2 + 2 * 0.6, 7, 0.5},
      {"table: just below a line counts in the next", 0.2, 0.01, 1, 0.3 - 1e-9, 2, 0.0},
      {"table: 0.9996 stays with fraction 1", 0.2, 0.01, 1, 0.1 + 0.9996 * 0.2, 1, 1.0},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.what);
    _SLIDING_FACE face = {};
    face.pitch = row.pitch;
    face.fitness = row.fitness;
    face.period = 0.6;
    // Uniform rows leave these fields zero. The face borrows the local array of points.
    if (row.table) {
      face.moving_direction_mat_id = 7;
      face.no_moving_direction_edges = 3;
      face.division_points = points;
    }
    const _DIVISION_POSITION p = locate_division(&face, sliding_setup_state(&face, 0.0), row.s);
    EXPECT_EQ(p.k, row.k);
    EXPECT_NEAR(p.a, row.a, 1e-12);
  }
  distance_judge = saved_judge;
}

}  // namespace
