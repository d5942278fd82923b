// The cell index finds the points the periodic coincidence test takes, the
// same ones in the same order as a test of every point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "basic/geometry.h"
#include "basic/point_cells.h"

namespace {

std::vector<int32_t> every_point(const std::vector<double>& xyz, const double q[3],
                                 const _PERIODIC_MAPPING* map) {
  std::vector<int32_t> found;
  for (size_t i = 0; 3 * i < xyz.size(); ++i)
    if (same_point_periodic(&xyz[3 * i], q, map) != 0) found.push_back(static_cast<int32_t>(i));
  return found;
}

}  // namespace

TEST(PointCells, FindTheSamePointsAsATestOfEveryPoint) {
  // Points on two rings every 7.5 degrees (a sector mesh's element
  // centres), a point 0.9 tolerance and one 1.1 tolerance off a ring point,
  // and a second copy of one of them.
  const double tolerance = 1e-4;
  std::vector<double> ring;
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t k = 0; k < 48; ++k) {
      const double a = k * M_PI / 24.0, radius = 0.03 + 0.01 * r;
      ring.insert(ring.end(), {radius * std::cos(a), radius * std::sin(a), 0.005});
    }
  ring.insert(ring.end(), {0.03 + 0.9 * tolerance, 0.0, 0.005});
  ring.insert(ring.end(), {0.03, 1.1 * tolerance, 0.005});
  ring.insert(ring.end(), {ring[3], ring[4], ring[5]});
  const struct {
    const char* name;
    int32_t kind, has_phi;
    double angle, dx, tolerance;
  } cases[] = {
      {"half turn", PERIODIC_ROTATION, 1, M_PI, 0.0, tolerance},
      {"quarter turn", PERIODIC_ROTATION, 1, M_PI / 2, 0.0, tolerance},
      {"rotation without an angle function", PERIODIC_ROTATION, 0, M_PI, 0.0, tolerance},
      {"translation", PERIODIC_TRANSLATION, 0, 0.0, 0.01, tolerance},
      {"exact coincidence only", PERIODIC_ROTATION, 1, M_PI, 0.0, 0.0},
      {"every point", 0, 0, 0.0, 0.0, INFINITY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    _PERIODIC_MAPPING map = {};
    map.kind = c.kind;
    map.angle = c.angle;
    map.shift[0] = c.dx;
    map.has_phi = c.has_phi;
    map.has_x = 1;
    map.tolerance = c.tolerance;
    _POINT_CELLS cells;
    build_point_cells(ring.data(), static_cast<int32_t>(ring.size() / 3), &map, &cells);
    int32_t hits = 0;
    // Every point, and every point turned by 7.5 degrees and by a third of
    // that (between the points), as the query.
    for (const double turn : {0.0, M_PI / 24.0, M_PI / 72.0})
      for (size_t i = 0; 3 * i < ring.size(); ++i) {
        const double* p = &ring[3 * i];
        const double q[3] = {p[0] * std::cos(turn) - p[1] * std::sin(turn),
                             p[0] * std::sin(turn) + p[1] * std::cos(turn), p[2]};
        std::vector<int32_t> found;
        find_periodic_points(cells, q, &map, &found);
        EXPECT_EQ(found, every_point(ring, q, &map)) << i << " turned " << turn;
        hits += static_cast<int32_t>(found.size());
      }
    // The test is not passed by finding nothing.
    EXPECT_GT(hits, 96) << hits;
  }
}
