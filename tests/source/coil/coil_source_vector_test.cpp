// The load vector of a COIL source on a tetrahedral model of the unit box
// whose block [0.25, 0.75]^3 is the region of code 0 and the rest the coil's
// region: the line integrals along the source edges obey Stokes' theorem
// with the coil's flux density, and the vector does not depend on the
// thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fem/element_fixture.h"
#include "io/thread_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "source/coil/coil_source.h"
#include "source/coil/coil_source_vector.h"
#include "basic/coordinate_system.h"
#include "option/dynamic_motion/motion.h"
#include "source/coil/source_edge_matrix.h"
#include "support/gauss_legendre.h"
#include "support/tetra_mesh.h"

namespace {

// Cells of 1/8 put the block's faces on grid planes, 0.25 = 2/8 and 0.75 = 6/8, so no element
// straddles the block's surface.
constexpr int32_t kCells = 8;

bool on_block_surface(const MY_POINT& p) {
  const double lo = 0.25, hi = 0.75, eps = 1e-9;
  auto in = [&](double v) { return v > lo - eps && v < hi + eps; };
  auto at = [&](double v) { return std::fabs(v - lo) < eps || std::fabs(v - hi) < eps; };
  return in(p.x) && in(p.y) && in(p.z) && (at(p.x) || at(p.y) || at(p.z));
}

// Marks the mesh, numbers the source edges and builds the coil once per test. The tests share
// coil, n and source_edges, and vector_on reads all three.
class CoilSourceVectorTest : public ElementLibraryTest {
 protected:
  TetraMesh mesh;
  _COIL_SOURCE* coil = nullptr;
  int32_t n = 0, source_edges = 0;

  void SetUp() override {
    ElementLibraryTest::SetUp();
    build_tetra_mesh(&mesh, kCells, kCells, kCells, 1.0 / kCells);
    for (_V_ELEMENT& e : mesh.elements) {
      double c[3] = {0, 0, 0};
      for (int32_t k = 0; k < 4; ++k) {
        c[0] += 0.25 * e.nodes[k]->position.x;
        c[1] += 0.25 * e.nodes[k]->position.y;
        c[2] += 0.25 * e.nodes[k]->position.z;
      }
      bool block = true;
      for (double v : c) block = block && v > 0.25 && v < 0.75;
      // Replaces just the region bits, 0 in the block and 1 outside; the other flags of the
      // element are kept.
      e.flags = (e.flags & ~V_ELEMENT_RGN_MASK) | ((block ? 0u : 1u) << V_ELEMENT_RGN_SHIFT);
    }
    for (_EDGE& edge : mesh.edges) {
      // n becomes the highest unknown number. It is taken before the source link is appended to
      // this edge, because that link carries a number from a separate count.
      for (uint32_t l = 0; edge.unknowns != nullptr && l < edge.unknowns->count; ++l)
        n = std::max(n, edge.unknowns->links[l].unknown);
      const MY_POINT& a = edge.start->position;
      const MY_POINT& b = edge.end->position;
      const MY_POINT mid{0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z)};
      // Both ends on the surface are not enough. An edge from (0.25, 0.375, z) to (0.375, 0.25, z)
      // cuts through the block near its rim; its midpoint (0.3125, 0.3125, z) gives it away.
      if (!on_block_surface(a) || !on_block_surface(b) || !on_block_surface(mid)) continue;
      edge.flags |= 1u << EDGE_INT_SHIFT;
      edge.unknowns = grow_unknown_list(edge.unknowns, 1);
      // Source edges are numbered from 1, so readers of the edge values subtract 1.
      edge.unknowns->links[edge.unknowns->count - 1] = {-1.0, ++source_edges, A_EDGE_SOURCE};
    }
    for (_V_ELEMENT& e : mesh.elements) {
      // Elements of the block are skipped: just those on the coil's side that have an edge on the
      // surface are marked.
      if (v_element_rgn(&e) == 0) continue;
      for (int32_t j = 0; j < 6; ++j)
        if ((e.edges[j]->flags & EDGE_INT_MASK) != 0) e.flags |= 1u << V_ELEMENT_INT_SHIFT;
    }
    coil = frame_coil(nullptr);
  }
  // A square frame of four thick bars round the block, 1 A; its geometry
  // moved by motion when one is given.
  static _COIL_SOURCE* frame_coil(const _MOTION* motion) {
    _COIL_SOURCE* frame = new_coil_source(4);
    frame->element_types = static_cast<int32_t*>(std::calloc(4, sizeof(int32_t)));
    frame->entries = static_cast<_FIELD_PARAMETER*>(std::calloc(4, sizeof(_FIELD_PARAMETER)));
    frame->region = 1;
    // The first corner is repeated at the end so that bar i can run from corner i to i + 1 and the
    // frame closes.
    const double corners[5][2] = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}, {0.1, 0.1}};
    for (int32_t i = 0; i < 4; ++i) {
      auto* bar = new GENERAL_CURRENT_ELEMENT();
      bar->current = 1.0;
      bar->start[0] = corners[i][0], bar->start[1] = corners[i][1], bar->start[2] = 0.6;
      bar->end[0] = corners[i + 1][0], bar->end[1] = corners[i + 1][1], bar->end[2] = 0.6;
      bar->w1[2] = 0.02;
      // Even bars run along x and get their second width along y; odd bars run along y and get it
      // along x.
      bar->w2[i % 2 == 0 ? 1 : 0] = 0.01;
      // Ends are points and take the whole motion, widths are directions and only turn. The
      // geometry is completed afterwards because it derives from the moved vectors.
      move_point(bar->start, motion);
      move_point(bar->end, motion);
      rotate_vector(bar->w1, motion);
      rotate_vector(bar->w2, motion);
      EXPECT_TRUE(complete_gce_geometry(bar));
      frame->entries[i] = {bar, &global_coordinate, 0, 0, 0, 0};
      frame->element_types[i] = COIL_TYPE_GCE;
    }
    return frame;
  }
  void TearDown() override {
    free_coil_source(coil);
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    // vector_on changes this global, so it is set back to 1 for the tests that follow.
    parallel_threads = 1;
    ElementLibraryTest::TearDown();
  }

  // The vector and the edge values on the given team, with a coupling of
  // 0.5 between each source edge's own unknown and its source edge.
  std::vector<double> vector_on(int32_t threads, std::vector<double>* a) {
    parallel_threads = threads;
    std::vector<int32_t> rows(static_cast<size_t>(n) + 1, 0), columns, marks(mesh.edges.size());
    // Indexed by the edge's own unknown, counted from 1; 0 means that the row has no source edge.
    std::vector<int32_t> column_of(static_cast<size_t>(n) + 1, 0);
    for (const _EDGE& e : mesh.edges) {
      const _UNKNOWN_LINK* s = find_unknown_link(e.unknowns, A_EDGE_SOURCE);
      const _UNKNOWN_LINK* u = find_unknown_link(e.unknowns, A_EDGE);
      if (s != nullptr && u != nullptr) column_of[static_cast<size_t>(u->unknown)] = s->unknown;
    }
    for (int32_t r = 1; r <= n; ++r) {
      if (column_of[static_cast<size_t>(r)] != 0) columns.push_back(column_of[static_cast<size_t>(r)]);
      // rows[r] is the end of row r and rows[0] is 0, so row r holds the entries rows[r-1] up to
      // rows[r], at most one here.
      rows[static_cast<size_t>(r)] = static_cast<int32_t>(columns.size());
    }
    std::vector<double> values(columns.size(), 0.5);
    // The matrix points into the local vectors, so it is valid only while they live and are not
    // resized.
    const _SOURCE_EDGE_MATRIX matrix{n, source_edges, static_cast<int32_t>(columns.size()), rows.data(),
                                     columns.data(), values.data()};
    std::vector<double> q(static_cast<size_t>(n));
    a->assign(static_cast<size_t>(source_edges), 0.0);
    coil_source_load_vector(n, coil, q.data(), &matrix, a->data(), marks.data());
    return q;
  }

  // The edge value of the edge from p to q (oriented as asked).
  double edge_value(const std::vector<double>& a, const MY_POINT& p, const MY_POINT& q) const {
    // A linear search that accepts either direction. The stored value runs from the edge's start
    // to its end, so an edge found reversed gives the negative.
    for (const _EDGE& e : mesh.edges) {
      const _UNKNOWN_LINK* link = find_unknown_link(e.unknowns, A_EDGE_SOURCE);
      if (link == nullptr) continue;
      auto same = [](const MY_POINT& u, const MY_POINT& v) {
        return std::fabs(u.x - v.x) + std::fabs(u.y - v.y) + std::fabs(u.z - v.z) < 1e-9;
      };
      if (same(e.start->position, p) && same(e.end->position, q)) return a[link->unknown - 1];
      if (same(e.start->position, q) && same(e.end->position, p)) return -a[link->unknown - 1];
    }
    // A missing edge is recorded as a failure and counts as 0; a fatal assertion cannot be used in
    // a function that returns a value.
    ADD_FAILURE() << "no source edge";
    return 0.0;
  }
};

TEST_F(CoilSourceVectorTest, EdgeValuesCirculateTheFluxThroughTheBlocksFaces) {
  std::vector<double> a;
  vector_on(1, &a);
  ASSERT_GT(source_edges, 0);
  const double h = 1.0 / kCells;
  std::vector<double> s, w;
  gauss_legendre(16, 0.0, h, s, w);
  // Squares of cells on the top face z = 0.75 and the side face x = 0.25.
  struct Square {
    MY_POINT origin, u, v, normal;
  };
  // Each square is one cell face, so each side is a single mesh edge. The normals equal the
  // direction of u x v, which fits the sense of the circulation below.
  const Square squares[] = {{{0.25, 0.25, 0.75}, {h, 0, 0}, {0, h, 0}, {0, 0, 1}},
                            {{0.5, 0.375, 0.75}, {h, 0, 0}, {0, h, 0}, {0, 0, 1}},
                            {{0.25, 0.5, 0.5}, {0, h, 0}, {0, 0, h}, {1, 0, 0}}};
  for (const Square& sq : squares) {
    auto at = [&](double i, double j) {
      return MY_POINT{sq.origin.x + i * sq.u.x + j * sq.v.x, sq.origin.y + i * sq.u.y + j * sq.v.y,
                      sq.origin.z + i * sq.u.z + j * sq.v.z};
    };
    const double circulation = edge_value(a, at(0, 0), at(1, 0)) + edge_value(a, at(1, 0), at(1, 1)) +
                               edge_value(a, at(1, 1), at(0, 1)) + edge_value(a, at(0, 1), at(0, 0));
    double flux = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
      for (size_t j = 0; j < s.size(); ++j) {
        // at() takes fractions of the square while the Gauss points run from 0 to h, hence the
        // division. The weights already carry the area, as each set sums to h.
        const MY_POINT p = at(s[i] / h, s[j] / h);
        MY_POINT B;
        coil_source_b_at(coil, &p, &B);
        flux += w[i] * w[j] * (B.x * sq.normal.x + B.y * sq.normal.y + B.z * sq.normal.z);
      }
    EXPECT_NEAR(circulation, flux, 1e-5 * std::fabs(flux)) << sq.origin.x << " " << sq.origin.y;
  }
}

// A coil moved by its motion (turned 10 degrees about a tilted axis through
// (0.5, 0.4, 0.3), then shifted) has the field and the load vector of the
// same coil built at the moved place.
TEST_F(CoilSourceVectorTest, AMovedCoilEqualsTheCoilBuiltWhereItMoved) {
  _COORDINATE_SYSTEM axis{};
  axis.coord_id = 2;
  axis.type = COORDINATE_CARTESIAN;
  const double ex[3] = {1, 0, 0}, ez[3] = {0.2, -0.1, 1};
  ASSERT_TRUE(set_coordinate_axes(&axis, ex, ez));
  axis.origin[0] = 0.5, axis.origin[1] = 0.4, axis.origin[2] = 0.3;
  _MOTION motion{};
  motion.coordinate_system = &axis;
  motion.x = 0.03, motion.y = -0.02, motion.z = 0.05, motion.phi = 10.0;
  _COIL_SOURCE* built = frame_coil(&motion);
  // The coil borrows the address of a local object, so the pointer must be cleared before the test
  // returns.
  coil->motion = &motion;
  for (const MY_POINT& p : {MY_POINT{0.3, 0.2, 0.4}, MY_POINT{0.8, 0.5, 0.1}, MY_POINT{0.5, 0.5, 0.9}}) {
    MY_POINT A1, A2, B1, B2;
    coil_source_a_at(coil, &p, &A1);
    coil_source_a_at(built, &p, &A2);
    coil_source_b_at(coil, &p, &B1);
    coil_source_b_at(built, &p, &B2);
    // The bounds scale with the length of the whole vector, since a single component may be close
    // to zero.
    const double a = std::hypot(A2.x, A2.y, A2.z), b = std::hypot(B2.x, B2.y, B2.z);
    EXPECT_GT(b, 0.0);
    EXPECT_NEAR(A1.x, A2.x, 1e-12 * a);
    EXPECT_NEAR(A1.y, A2.y, 1e-12 * a);
    EXPECT_NEAR(A1.z, A2.z, 1e-12 * a);
    EXPECT_NEAR(B1.x, B2.x, 1e-12 * b);
    EXPECT_NEAR(B1.y, B2.y, 1e-12 * b);
    EXPECT_NEAR(B1.z, B2.z, 1e-12 * b);
  }
  std::vector<double> a_moved, a_built;
  const std::vector<double> q_moved = vector_on(3, &a_moved);
  // vector_on works on the member coil, so the second coil is swapped in for one call. Swapping
  // back lets TearDown free the original, while built is freed here.
  std::swap(coil, built);
  const std::vector<double> q_built = vector_on(3, &a_built);
  std::swap(coil, built);
  free_coil_source(built);
  double scale = 0.0;
  for (double v : q_built) scale = std::max(scale, std::fabs(v));
  ASSERT_GT(scale, 0.0);
  for (size_t k = 0; k < q_built.size(); ++k) EXPECT_NEAR(q_moved[k], q_built[k], 1e-11 * scale);
  // At rest again it is the frame it was.
  coil->motion = nullptr;
  std::vector<double> a_rest;
  const std::vector<double> q_rest = vector_on(1, &a_rest);
  double differs = 0.0;
  for (size_t k = 0; k < q_rest.size(); ++k) differs = std::max(differs, std::fabs(q_rest[k] - q_moved[k]));
  // Shows that the motion matters: if it were ignored, the vectors at rest and moved would agree.
  EXPECT_GT(differs, 1e-3 * scale);
}

TEST_F(CoilSourceVectorTest, TheVectorDoesNotDependOnTheThreadCount) {
  std::vector<double> a1, a4;
  const std::vector<double> q1 = vector_on(1, &a1), q4 = vector_on(4, &a4);
  // Compares the bytes, which is stricter than ==: even 0.0 against -0.0 would fail.
  EXPECT_EQ(std::memcmp(a1.data(), a4.data(), a1.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(q1.data(), q4.data(), q1.size() * sizeof(double)), 0);
  double norm = 0.0;
  for (double v : q1) norm += v * v;
  // Two vectors of zeros would also compare equal, so the vector must hold something.
  EXPECT_GT(norm, 0.0);
}

}  // namespace
