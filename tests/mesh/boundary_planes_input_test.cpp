/*
 * Writes short card texts to a file, reads them as a list of boundary planes and checks the list,
 * the surface ids left in the global mesh_settings, the converted JSON block and the echoed text.
 * The heading given to the reader decides whether the planes land under DIRICHLET_PLANE or
 * NEUMANN_PLANE. The fixture owns the list of the last read, and because the ids live in shared
 * settings it resets these before and after a test.
 */
#include "mesh/boundary_planes_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mesh/mesh_settings.h"
#include "support/input_fixture.h"

namespace {

class PlaneCardTest : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    reset_mesh_settings();
  }
  void TearDown() override {
    free_plane_list(&list_);
    reset_mesh_settings();
    ControlInputTest::TearDown();
  }
  // The former list is freed first, so a test may read repeatedly and TearDown has only the last
  // list to free.
  _PLANE_LIST* read(const std::string& text, const char* heading) {
    free_plane_list(&list_);
    list_ = read_boundary_planes(card_file("bc.dat", text), heading, block_);
    return list_;
  }
  static _NODE at(double x, double y, double z) {
    _NODE node{};
    node.position = {x, y, z};
    return node;
  }
  _PLANE_LIST* list_ = nullptr;
  Json::Value block_{Json::objectValue};
};

TEST_F(PlaneCardTest, Bn0BlockWithExemptedSurfaceIds) {
  // The card "2 1" announces two planes and one surface id. A plane card holds the normal, the
  // constant and the option, so "0 1 0 0.5 1" is the plane y = 0.5 with option 1.
  read("* NP NI\n2 1\n* planes\n1 0 0 0 0\n0 1 0 0.5 1\n7\n", BN0_PLANES_HEADING);
  ASSERT_EQ(list_->count, 2);
  const _NODE on_first = at(0, 3, 4), on_second = at(2, 0.5, 1), off = at(0.1, 0.1, 0);
  EXPECT_TRUE(node_on_plane(&on_first, &list_->planes[0]));
  EXPECT_TRUE(node_on_plane(&on_second, &list_->planes[1]));
  EXPECT_FALSE(node_on_plane(&off, &list_->planes[1]));
  EXPECT_EQ(list_->planes[0].option, 0);
  EXPECT_EQ(list_->planes[1].option, 1);
  ASSERT_EQ(mesh_settings.ht0_ids_count, 1);
  EXPECT_EQ(mesh_settings.ht0_ids_of_bn0_block[0], 7);
  EXPECT_EQ(mesh_settings.bn0_ids_count, 0);
  const Json::Value& plane = block_["DIRICHLET_PLANE"];
  EXPECT_EQ(plane["CXYZ"].size(), 2u);
  EXPECT_EQ(plane["CXYZ"][1][3].asDouble(), 0.5);
  EXPECT_EQ(plane["CXYZ"][1][4].asInt(), 1);
  EXPECT_EQ(plane["NEUMANN_SMAT_IDS"][0].asInt(), 7);
  const std::string echo = check_text();
  EXPECT_NE(echo.find("* NO_BN0_PLANES *\n2 1\n*     CX        *"), std::string::npos) << echo;
  EXPECT_NE(echo.find("* HT0_SMAT_IDS *\n7\n"), std::string::npos) << echo;
}

TEST_F(PlaneCardTest, Ht0BlockNormalisesItsPlanes) {
  // A normal of length 2 with C = 1: the plane at distance 0.5 from the origin.
  read("1 0\n0 0 2 1 0\n", HT0_PLANES_HEADING);
  ASSERT_EQ(list_->count, 1);
  const _NODE on = at(5, -3, 0.5), off = at(0, 0, 1);
  EXPECT_TRUE(node_on_plane(&on, &list_->planes[0]));
  EXPECT_FALSE(node_on_plane(&off, &list_->planes[0]));
  EXPECT_TRUE(block_["NEUMANN_PLANE"].isMember("CXYZ"));
  EXPECT_EQ(mesh_settings.bn0_ids_count, 0);
  EXPECT_EQ(mesh_settings.bn0_ids_of_ht0_block, nullptr);
  // No planes: an empty list and no face gets the condition.
  read("0 0\n", HT0_PLANES_HEADING);
  EXPECT_EQ(list_->count, 0);
  EXPECT_EQ(face_plane_code(nullptr, 0, list_), 0);
}

TEST_F(PlaneCardTest, BadCardsEndTheJobNamingTheCard) {
  const struct {
    const char* text;
    int card;
  } cases[] = {
      {"1 1\n1 0 0 0 0\n0\n", 3},  // id below 1
      {"2 0\n1 0 0 0 0\n", 2},     // missing plane card (counter stays at the last card)
      {"1 0\n1 0 zero 0 0\n", 2},  // not a number
      {"1 2\n1 0 0 0 0\n4\n", 3},  // fewer ids than NI
  };
  // Cards are counted from 1 with the NP NI card first, so the id after a single plane card is on
  // card 3.
  for (const auto& c : cases) {
    const std::string what =
        failure_of<std::invalid_argument>([&] { read(c.text, BN0_PLANES_HEADING); });
    EXPECT_EQ(what, "Error in card No." + std::to_string(c.card) + " in file bc.dat\n Job stops.\n")
        << c.text;
  }
}

}  // namespace
