// The mesh that blocks 13 and 14 describe: periodic partners with their
// signs, plane faces and A0 lines, built by the mesh definition from the
// values the block readers set.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "boundary/boundary_conditions.h"
#include "boundary/periodic_conditions.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "mesh/mesh_chain_fixture.h"
#include "mesh/mesh_definition.h"
#include "mesh/partner_lists.h"
#include "support/native_grid.h"

namespace {

class PeriodicPartnersTest : public MeshChainTest {
 protected:
  void SetUp() override {
    MeshChainTest::SetUp();
    set_echo_file(check_file->stream);
  }
  void TearDown() override {
    input_card_file = delete_file(input_card_file);
    free_boundary_conditions();
    free_card_reader();
    MeshChainTest::TearDown();
  }
  // Blocks 13 and 14 from cards, then the grid of nx x ny x nz unit cubes,
  // moved by dz along z, through the mesh definition.
  void build(const std::string& cards, int32_t nx, int32_t ny, int32_t nz, double dz = 0.0) {
    write_text_file(path("job.dat"), cards);
    input_card_file = new_file("job.dat", 0);
    open_file(input_card_file, "r");
    read_boundary_conditions();
    read_periodic_conditions();
    ASSERT_TRUE(write_native_grid(path("pre_geom"), nx, ny, nz, false));
    read(meshed_models);
    for (int32_t i = 0; i < meshed_models->no_nodes; ++i) meshed_models->nodes[i].position.z += dz;
    define_mesh(meshed_models);
    load_mesh_view(meshed_models);
  }
  static _NODE* node_at(double x, double y, double z) {
    for (int32_t i = 0; i < no_nodes; ++i) {
      const MY_POINT& p = nodes[i].position;
      if (std::fabs(p.x - x) < 1e-9 && std::fabs(p.y - y) < 1e-9 && std::fabs(p.z - z) < 1e-9)
        return &nodes[i];
    }
    return nullptr;
  }
  static _EDGE* edge_between(const _NODE* a, const _NODE* b) {
    for (_EDGE* e = edges; e != nullptr; e = e->next)
      if ((e->start == a && e->end == b) || (e->start == b && e->end == a)) return e;
    return nullptr;
  }
  // The partner of source is image, through condition 0, and back.
  static void expect_pair(const MY_POINT& source, const MY_POINT& image) {
    SCOPED_TRACE(std::to_string(source.x) + "," + std::to_string(source.y) + "," +
                 std::to_string(source.z));
    _NODE* s = node_at(source.x, source.y, source.z);
    _NODE* i = node_at(image.x, image.y, image.z);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(node_find_related(s, 0, 1), i);
    EXPECT_EQ(node_find_related(i, 0, 0), s);
  }
  // The link sign that carries an edge's unknown to its partner edge:
  // orientation times -1 for an antiperiodic condition.
  static int32_t edge_link_sign(const _EDGE* edge) {
    const _PERIODIC_CONDITION* c = &mesh_settings.periodic_conditions[0];
    int32_t orientation = 0;
    get_cyclic_edge(edge, c, &orientation);
    return c->symmetry == 1 ? -orientation : orientation;
  }
  static int32_t count_partnered_nodes() {
    int32_t n = 0;
    for (int32_t i = 0; i < no_nodes; ++i) n += node_find_related(&nodes[i], 0, 1) != nullptr;
    return n;
  }
};

const std::string plain_13 = "0 0 0\n1e-4\n0 0\n0 0\n0\n";

// A quarter of a square model turned by 90 degrees onto itself, with
// antiperiodic sides: y = 0 maps onto x = 0, the z axis holds A = 0.
TEST_F(PeriodicPartnersTest, RotatedQuarterWithAntiperiodicSides) {
  build(plain_13 + "2 1 0 0 0 0 1 0\n90\n", 2, 2, 1);
  ASSERT_EQ(mesh_settings.periodic_condition_count, 1);
  for (double z : {0.0, 1.0}) {
    expect_pair({1, 0, z}, {0, 1, z});
    expect_pair({2, 0, z}, {0, 2, z});
  }
  EXPECT_EQ(count_partnered_nodes(), 4);  // the axis is its own image
  // Edge (1,0,0)-(2,0,0) goes onto (0,1,0)-(0,2,0) with the opposite sign
  // when both run outwards; so do the radial edges at z = 1.
  for (double z : {0.0, 1.0}) {
    _EDGE* e = edge_between(node_at(1, 0, z), node_at(2, 0, z));
    ASSERT_NE(e, nullptr);
    _EDGE* p = get_cyclic_edge(e, &mesh_settings.periodic_conditions[0], nullptr);
    EXPECT_EQ(p, edge_between(node_at(0, 1, z), node_at(0, 2, z)));
    const int32_t outwards = (e->start->position.x < e->end->position.x ? 1 : -1) *
                             (p->start->position.y < p->end->position.y ? 1 : -1);
    EXPECT_EQ(edge_link_sign(e), -outwards);
  }
  // The A0 line of the antiperiodic rotation fixes the edge on the axis.
  _EDGE* axis = edge_between(node_at(0, 0, 0), node_at(0, 0, 1));
  ASSERT_NE(axis, nullptr);
  EXPECT_TRUE(axis->flags & EDGE_BN0);
  EXPECT_EQ(node_at(0, 0, 1)->Bn0, 1);
  EXPECT_EQ(node_at(1, 0, 1)->Bn0, 0);
}

// A strip translated by its length, periodic, with an Ht0 plane y = 0 and
// a Bn0 plane z = 1 given with a normal of length 2.
TEST_F(PeriodicPartnersTest, TranslatedStripWithPlanes) {
  build("0 0 0\n1e-4\n1 0\n0 0 2 2 0\n1 0\n0 1 0 0 0\n0\n1 0 0 0 0 0 0 0\n3 0 0\n", 3, 1, 1);
  for (double y : {0.0, 1.0})
    for (double z : {0.0, 1.0}) expect_pair({0, y, z}, {3, y, z});
  EXPECT_EQ(count_partnered_nodes(), 4);
  // Periodic: the link keeps its sign when both edges run the same way.
  _EDGE* e = edge_between(node_at(0, 0, 0), node_at(0, 1, 0));
  _EDGE* p = edge_between(node_at(3, 0, 0), node_at(3, 1, 0));
  EXPECT_EQ(get_cyclic_edge(e, &mesh_settings.periodic_conditions[0], nullptr), p);
  const int32_t same_way = (e->start->position.y < e->end->position.y ? 1 : -1) *
                           (p->start->position.y < p->end->position.y ? 1 : -1);
  EXPECT_EQ(edge_link_sign(e), same_way);
  for (int32_t i = 0; i < no_nodes; ++i) {
    const _NODE& n = nodes[i];
    SCOPED_TRACE(n.number);
    EXPECT_EQ(n.Ht0 != 0, n.position.y == 0.0);
    EXPECT_EQ(n.Bn0 != 0, n.position.z == 1.0);
  }
  // Edges in the Bn0 plane are fixed, those in the Ht0 plane only marked.
  for (_EDGE* edge = edges; edge != nullptr; edge = edge->next) {
    const bool top = edge->start->position.z == 1.0 && edge->end->position.z == 1.0;
    const bool front = edge->start->position.y == 0.0 && edge->end->position.y == 0.0;
    EXPECT_EQ((edge->flags & EDGE_BN0) != 0, top);
    EXPECT_EQ((edge->flags & EDGE_HT0) != 0, front);
  }
}

// A rotation by 90 degrees with z mirrored: (x, 0, z) goes onto (0, x, -z).
TEST_F(PeriodicPartnersTest, MirroredRotation) {
  build(plain_13 + "3 0 0 0 0 0 1 0\n90\n", 2, 2, 2, -1.0);
  for (double x : {1.0, 2.0})
    for (double z : {-1.0, 0.0, 1.0}) expect_pair({x, 0, z}, {0, x, -z});
  // Periodic: the edge from (1,0,1) to (2,0,1) goes onto (0,1,-1)-(0,2,-1)
  // with the sign of the two orientations.
  _EDGE* e = edge_between(node_at(1, 0, 1), node_at(2, 0, 1));
  _EDGE* p = get_cyclic_edge(e, &mesh_settings.periodic_conditions[0], nullptr);
  ASSERT_EQ(p, edge_between(node_at(0, 1, -1), node_at(0, 2, -1)));
  const int32_t outwards = (e->start->position.x < e->end->position.x ? 1 : -1) *
                           (p->start->position.y < p->end->position.y ? 1 : -1);
  EXPECT_EQ(edge_link_sign(e), outwards);
}

}  // namespace
