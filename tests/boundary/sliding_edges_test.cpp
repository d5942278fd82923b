// Sliding edge detection on small fixtures: chaining into the cross
// polyline, each failure message, end periodicity, the side records, and the
// line elements the mesh reader collects.
#include "boundary/sliding_edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"
#include "sliding_mesh_fixture.h"

namespace {

template <typename F>
std::string failure_of(F call) {
  try {
    call();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "no failure";
}

// Whether the point is within DISTANCE_JUDGE of cross points i and i + 1.
bool cross_point_hit_both(const _SLIDING_FACE& face, const MY_POINT& point, int32_t i) {
  const _FACE_POINT q = face_coordinates(&face, point);
  auto near = [&](int32_t k) {
    const double du = q.u - face.cross_points[k].u, dv = q.v - face.cross_points[k].v;
    return du * du + dv * dv < distance_judge * distance_judge;
  };
  return near(i) && near(i + 1);
}

class SlidingEdgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_judge = distance_judge;
    distance_judge = 1e-4;
    table.faces = nullptr;
  }
  void TearDown() override {
    free_sliding_faces(&table);
    mesh_settings.periodic_conditions = nullptr;
    mesh_settings.periodic_condition_count = 0;
    distance_judge = saved_judge;
  }
  // One face on the given transform whose sliding edges are copies of the
  // mesh edges in the given order.
  _SLIDING_FACE* face_of(const SLIDING_MESH& mesh, const std::vector<int>& order,
                         const _PERIODIC_CONDITION* transform, int32_t ndiv = 4) {
    _SLIDING_FACE* face = grow_sliding_faces(&table, 1);
    face->face_no = 1;
    face->slide_mat_id = 3;
    face->slide_ndiv = ndiv;
    face->transform = transform;
    face->no_sliding_edges = static_cast<int32_t>(order.size());
    face->sliding_edges = order.empty() ? nullptr : edge_copies(mesh, order);
    return face;
  }
  _SLIDING_FACES table = {};
  double saved_judge = 0.0;
};

// A line of edges along z at radius 0.1, angle 0: (0.1, 0, 0.1 i).
SLIDING_MESH z_line(int n) {
  std::vector<MY_POINT> p;
  std::vector<std::pair<int, int>> e;
  for (int i = 0; i <= n; ++i) p.push_back({0.1, 0.0, 0.1 * i});
  for (int i = 0; i < n; ++i) e.push_back({i, i + 1});
  return SLIDING_MESH(p, e);
}

TEST_F(SlidingEdgesTest, ChainsShuffledEdgesIntoTheCrossPolyline) {
  const SLIDING_MESH mesh = z_line(4);
  const _PERIODIC_CONDITION rot = rotation_condition(90.0);
  _SLIDING_FACE* face = face_of(mesh, {2, 0, 3, 1}, &rot, 9);
  connect_sliding_edges(&table);
  face = &table.faces[0];
  EXPECT_EQ(face->closed_chain, 0);
  EXPECT_EQ(face->sliding_edges, nullptr);
  EXPECT_DOUBLE_EQ(face->period, M_PI / 2);
  EXPECT_DOUBLE_EQ(face->pitch, M_PI / 18);
  for (int i = 0; i <= 4; ++i) {
    EXPECT_NEAR(face->cross_points[i].u, 0.1, 1e-15);
    EXPECT_NEAR(face->cross_points[i].v, 0.1 * i, 1e-15);
    EXPECT_EQ(face->cross_points[i].s, 0.0);
  }
  EXPECT_EQ(face->end_periodicity, 0);
}

TEST_F(SlidingEdgesTest, ChainFaultsEndWithTheirMessages) {
  const _PERIODIC_CONDITION rot = rotation_condition(90.0);
  // Nodes 0-1-2 and 3-4, and a loop 5-6-7-5 beside a chain 8-9.
  const SLIDING_MESH mesh({{0.1, 0, 0},
                           {0.1, 0, 0.1},
                           {0.1, 0, 0.2},
                           {0.1, 0, 0.4},
                           {0.1, 0, 0.5},
                           {0.2, 0, 0},
                           {0.2, 0, 0.1},
                           {0.3, 0, 0},
                           {0.4, 0, 0},
                           {0.4, 0, 0.1}},
                          {{0, 1}, {1, 2}, {3, 4}, {5, 6}, {6, 7}, {7, 5}, {8, 9}, {2, 1}});
  struct ROW {
    const char* what;
    std::vector<int> edges;
    const char* message;
  };
  const ROW rows[] = {
      {"no edges", {}, "Sliding edges do not detect by MAT_ID=3\n"},
      {"two chains", {0, 1, 2}, "Sliding edges do not connect.\n"},
      {"a loop beside a chain", {3, 4, 5, 6}, "Sliding edges do not connect.\n"},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.what);
    face_of(mesh, row.edges, &rot);
    EXPECT_EQ(failure_of([&] { connect_sliding_edges(&table); }), row.message);
    free_sliding_faces(&table);
  }
  // The moving-direction chain has its own messages.
  _SLIDING_FACE* face = grow_sliding_faces(&table, 1);
  face->transform = &rot;
  face->moving_direction_mat_id = 5;
  EXPECT_EQ(failure_of([&] { connect_moving_direction_edges(&table); }),
            "Sliding edges of moving direction do not detect by MAT_ID=5\n");
  face = &table.faces[0];
  face->no_moving_direction_edges = 3;
  face->moving_direction_edges = edge_copies(mesh, {0, 1, 2});
  EXPECT_EQ(failure_of([&] { connect_moving_direction_edges(&table); }),
            "Sliding edges of moving direction do not connect.\n");
}

TEST_F(SlidingEdgesTest, ClosedRingCirculatesAndItsLastEdgeClosesOnTheLastPoint) {
  // A ring of 6 edges around a tube moving along z (translation by DZ).
  std::vector<MY_POINT> p;
  std::vector<std::pair<int, int>> e;
  for (int i = 0; i < 6; ++i)
    p.push_back({0.1 * std::cos(i * M_PI / 3), 0.1 * std::sin(i * M_PI / 3), 0.2});
  for (int i = 0; i < 6; ++i) e.push_back({i, (i + 1) % 6});
  SLIDING_MESH mesh(p, e);
  mesh.mark(1);
  _PERIODIC_CONDITION shift = {};
  shift.kind = 1;
  shift.dz = 0.5;
  _SLIDING_FACE* face = face_of(mesh, {0, 1, 2, 3, 4, 5}, &shift, 5);
  face->mesh_no = 0;
  connect_sliding_edges(&table);
  face = &table.faces[0];
  EXPECT_EQ(face->closed_chain, 1);
  EXPECT_EQ(face->period_axis, 2);
  EXPECT_DOUBLE_EQ(face->pitch, 0.1);
  // Face coordinates along z are (y, x, z); the list ends where it began.
  EXPECT_NEAR(face->cross_points[1].u, p[1].y, 1e-15);
  EXPECT_NEAR(face->cross_points[1].v, p[1].x, 1e-15);
  EXPECT_DOUBLE_EQ(face->cross_points[1].s, 0.2);
  EXPECT_EQ(face->cross_points[6].u, face->cross_points[0].u);
  EXPECT_EQ(face->cross_points[6].v, face->cross_points[0].v);
  setup_sliding_mesh_model(&mesh.model, &table);
  face = &table.faces[0];
  ASSERT_NE(face->sides[1], nullptr);
  EXPECT_EQ(face->sides[0], nullptr);
  const _SLIDING_SIDE& side = *face->sides[1];
  ASSERT_EQ(side.no_edges, 6);
  EXPECT_EQ(side.edges[0].start_index, 0);
  EXPECT_EQ(side.edges[0].end_index, 1);
  EXPECT_EQ(side.edges[5].start_index, 5);
  EXPECT_EQ(side.edges[5].end_index, 6);
  EXPECT_DOUBLE_EQ(side.edges[5].end_s, 0.2);
}

TEST_F(SlidingEdgesTest, EndPeriodicityFollowsTheSecondCondition) {
  // A cross polyline from (0.1, 0, 0) to (0, 0.1, 0): the image of its first
  // point under a quarter turn is its last.
  const SLIDING_MESH mesh({{0.1, 0, 0}, {0.1, 0.1, 0}, {0, 0.1, 0}}, {{0, 1}, {1, 2}});
  _PERIODIC_CONDITION conditions[2] = {rotation_condition(45.0), rotation_condition(90.0)};
  mesh_settings.periodic_conditions = conditions;
  mesh_settings.periodic_condition_count = 2;
  for (int32_t symmetry : {0, 1}) {
    conditions[1].symmetry = symmetry;
    face_of(mesh, {0, 1}, &conditions[0]);
    connect_sliding_edges(&table);
    EXPECT_EQ(table.faces[0].end_periodicity, symmetry == 0 ? 1 : -1);
    free_sliding_faces(&table);
  }
  mesh_settings.periodic_condition_count = 1;
  face_of(mesh, {0, 1}, &conditions[0]);
  connect_sliding_edges(&table);
  EXPECT_EQ(table.faces[0].end_periodicity, 0);
}

TEST_F(SlidingEdgesTest, SidesAxisFlagsAndEdgeEntries) {
  // A stator line from the axis (0,0,0) out to radius 0.2 along x, and a
  // rotor edge across the angle cut at pi.
  const _PERIODIC_CONDITION rot = rotation_condition(90.0);
  SLIDING_MESH stator({{0, 0, 0}, {0.1, 0, 0}, {0.2, 0, 0}}, {{0, 1}, {1, 2}}, 0);
  stator.mark(1);
  SLIDING_MESH rotor({{-0.1, 1e-3, 0}, {-0.1, -1e-3, 0}, {0.3, 0, 0}}, {{0, 1}, {1, 2}}, 1);
  rotor.mark(1);
  rotor.edges[1].slide = 0;
  rotor.nodes[2].sliding_face = 0;
  _SLIDING_FACE* face = face_of(stator, {1, 0}, &rot);
  face->mesh_no = 1;
  connect_sliding_edges(&table);
  setup_sliding_mesh_model(&stator.model, &table);
  face = &table.faces[0];
  EXPECT_EQ(face->first_on_axis, 1);
  EXPECT_EQ(face->first_row_active, 0);
  EXPECT_EQ(face->last_on_axis, 0);
  EXPECT_EQ(face->last_row_active, 1);
  ASSERT_NE(face->sides[0], nullptr);
  EXPECT_EQ(face->sides[0]->model, &stator.model);
  // The rotor edge lies on no cross point of radius 0 to 0.2 at radius 0.1
  // ... its ends are at radius 0.1: both on cross point 1.
  setup_sliding_mesh_model(&rotor.model, &table);
  ASSERT_NE(face->sides[1], nullptr);
  const _SLIDING_EDGE_ENTRY& cut = face->sides[1]->edges[0];
  EXPECT_EQ(cut.start_index, 1);
  EXPECT_EQ(cut.end_index, 1);
  // Both ends on the same sheet: the negative angle moves up by 2 pi.
  EXPECT_NEAR(cut.start_s, std::atan2(1e-3, -0.1), 1e-15);
  EXPECT_NEAR(cut.end_s, std::atan2(-1e-3, -0.1) + 2 * M_PI, 1e-15);
  // A face edge whose end is on no cross point.
  rotor.edges[1].slide = 1;
  free_sliding_side(face->sides[1]);
  face->sides[1] = nullptr;
  EXPECT_EQ(failure_of([&] { setup_sliding_mesh_model(&rotor.model, &table); }),
            "Something is wrong in definition of sliding face.\n");
}

// The side records find cross points through cells of DISTANCE_JUDGE; they
// must give what the plain search over the polyline gives, including the
// lowest index where two cross points are both within reach.
TEST_F(SlidingEdgesTest, SideRecordsFindTheCrossPointsThePlainSearchFinds) {
  const _PERIODIC_CONDITION rot = rotation_condition(90.0);
  std::vector<MY_POINT> p;
  std::vector<std::pair<int, int>> e;
  const int n = 40;
  for (int i = 0; i <= n; ++i) p.push_back({0.1, 0.0, 1.5e-4 * i});  // reaches overlap
  for (int i = 0; i < n; ++i) e.push_back({i, i + 1});
  // Edges along the moving direction between points near the cross points.
  uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0; };
  for (int k = 0; k < 200; ++k) {
    const int i = static_cast<int>(next() * n);
    const double dz = (next() - 0.5) * 1.6e-4, angle = next() * 0.5;
    const int a = static_cast<int>(p.size());
    p.push_back({0.1 * std::cos(angle), 0.1 * std::sin(angle), 1.5e-4 * i + dz});
    p.push_back({0.1 * std::cos(angle + 0.1), 0.1 * std::sin(angle + 0.1), 1.5e-4 * i + dz});
    e.push_back({a, a + 1});
  }
  SLIDING_MESH mesh(p, e);
  mesh.mark(1);
  std::vector<int> chain;
  for (int i = 0; i < n; ++i) chain.push_back(i);
  face_of(mesh, chain, &rot);
  connect_sliding_edges(&table);
  setup_sliding_mesh_model(&mesh.model, &table);
  const _SLIDING_FACE& face = table.faces[0];
  ASSERT_NE(face.sides[1], nullptr);
  ASSERT_EQ(face.sides[1]->no_edges, static_cast<int32_t>(e.size()));
  int shared = 0;
  for (int32_t k = 0; k < face.sides[1]->no_edges; ++k) {
    const _SLIDING_EDGE_ENTRY& entry = face.sides[1]->edges[k];
    _SLIDING_EDGE_ENTRY plain;
    make_sliding_edge_entry(entry.edge, &plain, &face);
    EXPECT_EQ(entry.start_index, plain.start_index) << k;
    EXPECT_EQ(entry.end_index, plain.end_index) << k;
    const int32_t i = entry.start_index;
    if (i < n && cross_point_hit_both(face, entry.edge->start->position, i)) ++shared;
  }
  EXPECT_GT(shared, 0);  // the case of two cross points in reach did occur
}

TEST_F(SlidingEdgesTest, LineInputEdgesFollowTheLine) {
  const _PERIODIC_CONDITION rot = rotation_condition(90.0);
  // Edges along x at z 0: the second runs against the line; one edge off it.
  SLIDING_MESH mesh({{0.1, 0, 0}, {0.2, 0, 0}, {0.3, 0, 0}, {0.3, 0, 0.1}},
                    {{0, 1}, {2, 1}, {2, 3}});
  _SLIDING_FACE* face = grow_sliding_faces(&table, 1);
  face->transform = &rot;
  face->slide_ndiv = 4;
  face->no_lines = 1;
  face->lines = QVX_CALLOC(_SLIDE_LINE, 1);
  face->lines[0] = {{0.1, 0, 0}, {0.3, 0, 0}};
  get_sliding_edge_from_line(&mesh.model, 1, &table);
  face = &table.faces[0];
  ASSERT_EQ(face->no_sliding_edges, 2);
  EXPECT_EQ(face->sliding_edges[1].start, &mesh.nodes[1]);
  EXPECT_EQ(face->sliding_edges[1].end, &mesh.nodes[2]);
  connect_sliding_edges(&table);
  EXPECT_NEAR(table.faces[0].cross_points[2].u, 0.3, 1e-15);
  // No edge on the line, and a model index the job does not have.
  table.faces[0].lines[0] = {{0.5, 0, 0}, {0.6, 0, 0}};
  EXPECT_EQ(failure_of([&] { get_sliding_edge_from_line(&mesh.model, 1, &table); }),
            "Sliding edges do not detect by LINE_INPUT.\n");
  table.faces[0].mesh_no = 1;
  EXPECT_EQ(failure_of([&] { get_sliding_edge_from_line(&mesh.model, 1, &table); }),
            "Sliding edges do not detect by LINE_INPUT.\n");
}

TEST_F(SlidingEdgesTest, MeshReaderCollectsLineElementsOnTheFirstTakingFace) {
  _SLIDING_FACE* f = grow_sliding_faces(&table, 3);
  f[0].slide_mat_id = 3;
  f[1].slide_mat_id = 3;  // the same material: never reached
  f[2].slide_mat_id = 8;
  f[2].moving_direction_mat_id = 5;
  _NODE n[4] = {};
  reset_sliding_face_counts(&table);
  const int32_t mats[] = {3, 5, 9, 3, 5};
  int32_t taken = 0;
  for (int32_t m : mats) taken += count_sliding_face_entities(&table, m, 1);
  EXPECT_EQ(taken, 4);
  alloc_sliding_face_lists(&table, 1);
  EXPECT_EQ(table.faces[1].sliding_edges, nullptr);  // a count of 0 gives none
  for (int32_t i = 0; i < 5; ++i)
    add_sliding_face_entity(&table, mats[i], 100 + i, &n[i % 4], &n[(i + 1) % 4], 1);
  EXPECT_EQ(table.faces[0].no_sliding_edges, 2);
  EXPECT_EQ(table.faces[0].sliding_edges[1].number, 103);
  EXPECT_EQ(table.faces[1].no_sliding_edges, 0);
  EXPECT_EQ(table.faces[1].mesh_no, 0);
  ASSERT_EQ(table.faces[2].no_moving_direction_edges, 2);
  EXPECT_EQ(table.faces[2].moving_direction_edges[0].number, 101);
  EXPECT_EQ(table.faces[2].moving_direction_edges[0].start, &n[1]);
  EXPECT_EQ(table.faces[2].moving_direction_edges[1].number, 104);
  EXPECT_EQ(table.faces[2].moving_direction_edges[1].end, &n[1]);
  // The same face's elements in a second model would replace the first's.
  EXPECT_NE(failure_of([&] { count_sliding_face_entities(&table, 3, 2); }).find("two meshed"),
            std::string::npos);
}

}  // namespace
