// Open faces that lie on each other (see unjoined_faces.h).
#include "mesh/unjoined_faces.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "basic/point_cells.h"
#include "fem/point.h"
#include "io/thread_settings.h"
#include "mesh/mesh_records.h"

namespace {

// Faces this close to antiparallel (about 2.6 degrees) count as facing each
// other: a quadrilateral on a curved surface is not flat, and the two
// triangles on its corners tilt against it a little.
constexpr double kFacing = 0.999;
// Off the plane and overlap allowances as fractions of the face size: two
// faces that merely touch along an edge or at a corner do not overlap.
constexpr double kOffPlane = 1e-3;
constexpr double kOverlap = 1e-3;

struct SHAPE {
  MY_POINT corner[4];
  int32_t count;
  MY_POINT normal;  // unit, by Newell's rule
  double size;      // the longest distance between two corners
  bool flat;        // false for a face without area
};

SHAPE shape_of(const _QUAD_TRI_FACE& f) {
  SHAPE s{};
  s.count = std::min<int32_t>(std::max<int32_t>(f.corner_count, 0), 4);
  for (int32_t i = 0; i < s.count; ++i) s.corner[i] = f.corners[i]->position;
  MY_POINT n{0, 0, 0};
  for (int32_t i = 0; i < s.count; ++i) {
    const MY_POINT& p = s.corner[i];
    const MY_POINT& q = s.corner[(i + 1) % s.count];
    n.x += (p.y - q.y) * (p.z + q.z);
    n.y += (p.z - q.z) * (p.x + q.x);
    n.z += (p.x - q.x) * (p.y + q.y);
    for (int32_t j = i + 1; j < s.count; ++j) {
      MY_POINT d;
      point_difference(&p, &s.corner[j], &d);
      s.size = std::max(s.size, point_norm(&d));
    }
  }
  const double length = point_norm(&n);
  s.flat = s.count >= 3 && length > 1e-12 * s.size * s.size && length > 0.0;
  if (s.flat) s.normal = {n.x / length, n.y / length, n.z / length};
  return s;
}

// Whether the convex polygons a and b, in the plane of a, share an area:
// no edge normal of either separates them by more than a sliver.
bool overlap(const SHAPE& a, const SHAPE& b) {
  MY_POINT u;
  point_difference(&a.corner[0], &a.corner[1], &u);
  point_normalize(&u);
  MY_POINT v;
  point_cross_product(&a.normal, &u, &v);
  double pa[4][2], pb[4][2];
  for (int32_t i = 0; i < a.count; ++i) {
    pa[i][0] = point_dot(&a.corner[i], &u);
    pa[i][1] = point_dot(&a.corner[i], &v);
  }
  for (int32_t i = 0; i < b.count; ++i) {
    pb[i][0] = point_dot(&b.corner[i], &u);
    pb[i][1] = point_dot(&b.corner[i], &v);
  }
  const double margin = kOverlap * std::min(a.size, b.size);
  for (int32_t which = 0; which < 2; ++which) {
    const double (*p)[2] = which == 0 ? pa : pb;
    const int32_t n = which == 0 ? a.count : b.count;
    for (int32_t i = 0; i < n; ++i) {
      const double ex = p[(i + 1) % n][0] - p[i][0], ey = p[(i + 1) % n][1] - p[i][1];
      const double len = std::sqrt(ex * ex + ey * ey);
      if (len <= 0.0) continue;
      const double ax = -ey / len, ay = ex / len;
      double lo_a = INFINITY, hi_a = -INFINITY, lo_b = INFINITY, hi_b = -INFINITY;
      for (int32_t k = 0; k < a.count; ++k) {
        const double t = pa[k][0] * ax + pa[k][1] * ay;
        lo_a = std::min(lo_a, t);
        hi_a = std::max(hi_a, t);
      }
      for (int32_t k = 0; k < b.count; ++k) {
        const double t = pb[k][0] * ax + pb[k][1] * ay;
        lo_b = std::min(lo_b, t);
        hi_b = std::max(hi_b, t);
      }
      if (std::min(hi_a, hi_b) - std::max(lo_a, lo_b) <= margin) return false;
    }
  }
  return true;
}

bool lie_on_each_other(const SHAPE& a, const SHAPE& b) {
  if (!a.flat || !b.flat) return false;
  if (point_dot(&a.normal, &b.normal) > -kFacing) return false;
  const double off = kOffPlane * std::max(a.size, b.size) + distance_judge;
  for (int32_t i = 0; i < b.count; ++i) {
    MY_POINT d;
    point_difference(&a.corner[0], &b.corner[i], &d);
    if (std::fabs(point_dot(&d, &a.normal)) > off) return false;
  }
  return overlap(a, b);
}

// The job's threads for a pass over count faces; one for a few.
int32_t team_for(int32_t count) {
  return parallel_threads > 1 && count >= 4096 ? parallel_threads : 1;
}

using CELL = _POINT_CELL;
using CELL_HASH = _POINT_CELL_HASH;

int64_t cell_index(double x, double h) {
  const double c = std::floor(x / h);
  if (std::isnan(c)) return 0;
  // Far-off coordinates share the end cells; they are compared by distance.
  return c > 1e15 ? INT64_C(1000000000000000) : c < -1e15 ? -INT64_C(1000000000000000)
                                                          : static_cast<int64_t>(c);
}
CELL cell_of(const MY_POINT& p, double h) {
  return {cell_index(p.x, h), cell_index(p.y, h), cell_index(p.z, h)};
}

}  // namespace

namespace {

// Faces with a corner at one place (within distance_judge): the common
// case of parts meeting on a shared outline.
_UNJOINED_FACES by_shared_corner(const std::vector<SHAPE>& shapes, double h) {
  const int32_t n = static_cast<int32_t>(shapes.size());
  std::unordered_map<CELL, std::vector<int32_t>, CELL_HASH> cells;
  cells.reserve(shapes.size() * 2);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t c = 0; c < shapes[static_cast<size_t>(i)].count; ++c)
      cells[cell_of(shapes[static_cast<size_t>(i)].corner[c], h)].push_back(i);
  const double judge2 = h * h;
  // The team looks at the faces side by side: the answer is the lowest face
  // with a partner, with its lowest partner, whichever thread finds it.
  int32_t first = n, partner = -1;
#pragma omp parallel for schedule(dynamic, 256) num_threads(team_for(n))
  for (int32_t i = 0; i < n; ++i) {
    if (i > __atomic_load_n(&first, __ATOMIC_RELAXED)) continue;
    const SHAPE& a = shapes[static_cast<size_t>(i)];
    int32_t best = -1;
    for (int32_t c = 0; c < a.count; ++c) {
      const MY_POINT& p = a.corner[c];
      const CELL centre = cell_of(p, h);
      for (int64_t di = -1; di <= 1; ++di)
        for (int64_t dj = -1; dj <= 1; ++dj)
          for (int64_t dk = -1; dk <= 1; ++dk) {
            const auto it = cells.find({centre.i + di, centre.j + dj, centre.k + dk});
            if (it == cells.end()) continue;
            for (int32_t j : it->second) {
              if (j == i || (best >= 0 && j >= best)) continue;
              const SHAPE& b = shapes[static_cast<size_t>(j)];
              bool shares = false;
              for (int32_t k = 0; k < b.count && !shares; ++k) {
                MY_POINT d;
                point_difference(&p, &b.corner[k], &d);
                shares = point_dot(&d, &d) < judge2;
              }
              if (shares && lie_on_each_other(a, b) && lie_on_each_other(b, a)) best = j;
            }
          }
    }
    if (best < 0) continue;
#pragma omp critical(qvx_unjoined_first)
    if (i < first) {
      first = i;
      partner = best;
    }
  }
  if (first < n) return {first, partner};
  return {-1, -1};
}

// Faces whose boxes share a cell of about the typical face size: parts that
// meet with no corner in common (a 3 x 3 grid of faces against a 2 x 2 one
// with another outline). A face goes into every cell its box touches; the
// cells grow until the faces fill at most a few per face, so the work stays
// linear in the faces.
_UNJOINED_FACES by_shared_cell(const std::vector<SHAPE>& shapes, double h) {
  const int32_t n = static_cast<int32_t>(shapes.size());
  std::vector<double> sizes;
  sizes.reserve(shapes.size());
  for (const SHAPE& s : shapes)
    if (s.flat && std::isfinite(s.size)) sizes.push_back(s.size);
  if (sizes.size() < 2) return {-1, -1};
  std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
  double cell = std::max(sizes[sizes.size() / 2], h);
  const int64_t room = 8 * static_cast<int64_t>(n) + 64;
  std::unordered_map<CELL, std::vector<int32_t>, CELL_HASH> cells;
  for (int32_t attempt = 0; attempt < 64; ++attempt, cell *= 2.0) {
    cells.clear();
    int64_t entries = 0;
    bool fits = true;
    for (int32_t i = 0; i < n && fits; ++i) {
      const SHAPE& a = shapes[static_cast<size_t>(i)];
      if (!a.flat) continue;
      MY_POINT lo = a.corner[0], hi = a.corner[0];
      for (int32_t c = 1; c < a.count; ++c) {
        lo = {std::min(lo.x, a.corner[c].x), std::min(lo.y, a.corner[c].y),
              std::min(lo.z, a.corner[c].z)};
        hi = {std::max(hi.x, a.corner[c].x), std::max(hi.y, a.corner[c].y),
              std::max(hi.z, a.corner[c].z)};
      }
      const CELL l = cell_of(lo, cell), u = cell_of(hi, cell);
      const double span = static_cast<double>(u.i - l.i + 1) * static_cast<double>(u.j - l.j + 1) *
                          static_cast<double>(u.k - l.k + 1);
      if (!(span <= 64.0) || entries + static_cast<int64_t>(span) > room) {
        fits = false;
        break;
      }
      entries += static_cast<int64_t>(span);
      for (int64_t x = l.i; x <= u.i; ++x)
        for (int64_t y = l.j; y <= u.j; ++y)
          for (int64_t z = l.k; z <= u.k; ++z) cells[{x, y, z}].push_back(i);
    }
    if (fits) break;
  }
  // Each pair once, from its first face's view: the lowest partner of the
  // first face that has one. The cells go to the team; a face's partner is
  // lowered atomically, so it ends as the lowest whatever the order.
  std::vector<const std::vector<int32_t>*> filled;
  filled.reserve(cells.size());
  for (const auto& entry : cells) filled.push_back(&entry.second);
  std::vector<int32_t> best(static_cast<size_t>(n), n);
  const int64_t cell_count = static_cast<int64_t>(filled.size());
#pragma omp parallel for schedule(dynamic, 64) num_threads(team_for(n))
  for (int64_t c = 0; c < cell_count; ++c) {
    const std::vector<int32_t>& in = *filled[static_cast<size_t>(c)];
    for (size_t p = 0; p < in.size(); ++p)
      for (size_t q = 0; q < in.size(); ++q) {
        const int32_t i = in[p], j = in[q];
        if (i == j) continue;
        int32_t* b = &best[static_cast<size_t>(i)];
        int32_t seen = __atomic_load_n(b, __ATOMIC_RELAXED);
        if (j >= seen) continue;
        const SHAPE& a = shapes[static_cast<size_t>(i)];
        const SHAPE& d = shapes[static_cast<size_t>(j)];
        if (!lie_on_each_other(a, d) || !lie_on_each_other(d, a)) continue;
        while (j < seen &&
               !__atomic_compare_exchange_n(b, &seen, j, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
        }
      }
  }
  for (int32_t i = 0; i < n; ++i)
    if (best[static_cast<size_t>(i)] < n) return {i, best[static_cast<size_t>(i)]};
  return {-1, -1};
}

}  // namespace

_UNJOINED_FACES find_unjoined_faces(const std::vector<_QUAD_TRI_FACE>& faces) {
  std::vector<SHAPE> shapes(faces.size());
  for (size_t i = 0; i < faces.size(); ++i) shapes[i] = shape_of(faces[i]);
  const double h = distance_judge > 0.0 ? distance_judge : DEFAULT_DISTANCE_JUDGE;
  const _UNJOINED_FACES found = by_shared_corner(shapes, h);
  if (found.first >= 0) return found;
  return by_shared_cell(shapes, h);
}
