// Blocks "13_Boundary_Conditions" and "14_Periodic_Boundary_Conditions":
// both forms into the same records, the round trip through the converted
// document, and the values the transforms derive.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "boundary/boundary_conditions.h"
#include "boundary/periodic_conditions.h"
#include "boundary_blocks_fixture.h"
#include "io/card_reader.h"
#include "io/json_input.h"
#include "io/print_output.h"
#include "mesh/boundary_planes.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"
#include "potential/unknown_numbering.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Block 13 with a closed boundary, no planes, lines or pairs.
const std::string plain_13 = "0 0 0\n1e-4\n0 0\n0 0\n0\n";

// Bn0 planes x = 0 and y = 0.5 (given with a normal of length 2) with one
// exempted surface, an Ht0 plane z = 0 with two, one A0 line, two pairs.
const std::string full_13 =
    "* FAR_BOUNDARY_CONDITION * PHI_BOUNDARY_CONDITION * PAIR_SURFACES *\n"
    "0 1 1\n"
    "* DISTANCE_JUDGE(m) *\n1e-5\n"
    "* NO_BN0_PLANES *\n2 1\n1 0 0 0 0\n0 2 0 1 1\n7\n"
    "* NO_HT0_PLANES *\n1 2\n0 0 1 0 0\n8 9\n"
    "* NO_A0_LINES *\n1\n0 0 0 0 0 1\n"
    "* NO_PAIRS *\n2\n3 4\n5 6\n";

struct TWIN_CASE {
  const char* name;
  std::string cards;
  MODEL_SETTING model;
};

MODEL_SETTING layers(int32_t kind, double delta, int32_t symmetry_planes) {
  MODEL_SETTING m;
  m.geometry_kind = kind;
  m.delta = delta;
  m.add_symmetry = symmetry_planes;
  return m;
}

MODEL_SETTING with_b_integ() {
  MODEL_SETTING m;
  m.b_integ = 1;
  return m;
}

std::vector<TWIN_CASE> twin_cases() {
  return {
      {"planes, ids, lines and pairs with a translated strip",
       full_13 + "1 0 0 0 0 0 0 0\n0.05 0 0\n", MODEL_SETTING{}},
      {"rotated quarter with antiperiodic sides", "1 1 0\n1e-4\n0 0\n0 0\n0\n2 1 0 0 0 0 1 0\n90\n",
       MODEL_SETTING{}},
      {"mirrored rotation, screw and a translation of the second mesh",
       plain_13 + "3 0 0 0 0 0 3 0\n45\n4 0 0\n0 0 0.01 0.1 1\n1 1 2\n0.2 0 0\n", MODEL_SETTING{}},
      {"half turn with its separating line", plain_13 + "2 0 0 0 0 0 0 0\n180\n30\n",
       MODEL_SETTING{}},
      {"translation of two vectors", plain_13 + "5 1 0 0 0 0 1 0\n0.1 0 0\n0 0.02 0\n",
       MODEL_SETTING{}},
      {"translational layers: implicit entry before the rotation",
       plain_13 + "2 1 0 0 0 0 1 0\n90\n", layers(1, 0.01, 0)},
      {"translational layers: symmetry planes after the given ones",
       "0 0 0\n1e-4\n1 0\n1 0 0 0 0\n0 0\n0\n0 0 0 0 0 0 0 0\n", layers(1, 0.01, 1)},
      {"rotational layers: the implicit entry alone", plain_13 + "0 0 0 0 0 0 0 0\n",
       layers(2, pi / 6, 0)},
      {"pair flag without pairs", "0 0 1\n1e-4\n0 0\n0 0\n0\n0\n0 0 0 0 0 0 0 0\n",
       MODEL_SETTING{}},
      {"sector count of the evaluation points", plain_13 + "2 1 0 0 0 0 1 0\n90\n", with_b_integ()},
  };
}

// Each card input, written to the converted document and read back as
// JSON, sets the same values.
TEST_F(BoundaryBlocksTest, CardsAndTheirConvertedDocumentGiveTheSameRecords) {
  for (const TWIN_CASE& c : twin_cases()) {
    SCOPED_TRACE(c.name);
    const std::string from_cards = read_cards(c.cards, c.model);
    EXPECT_FALSE(card_file_has_value_card(input_card_file));  // every card was read
    const Json::Value converted = input_json;
    EXPECT_EQ(read_json(converted, c.model), from_cards) << converted.toStyledString();
  }
}

// A hand-written JSON input and its card twin: the same records, and the
// card form converts to exactly that document.
TEST_F(BoundaryBlocksTest, HandWrittenJsonTwinOfTheCards) {
  const Json::Value document = parse(R"({
    "13_Boundary_Conditions": {
      "FAR_BOUNDARY_CONDITION": 0, "PHI_BOUNDARY_CONDITION": 1, "DISTANCE_JUDGE": 1e-5,
      "DIRICHLET_PLANE": {"CXYZ": [[1.0, 0.0, 0.0, 0.0, 0], [0.0, 2.0, 0.0, 1.0, 1]],
                          "NEUMANN_SMAT_IDS": [7]},
      "NEUMANN_PLANE": {"CXYZ": [[0.0, 0.0, 1.0, 0.0, 0]], "DIRICHLET_SMAT_IDS": [8, 9]},
      "A0_LINES": [0.0, 0.0, 0.0, 0.0, 0.0, 1.0],
      "PAIR_SURFACES_CONDITION": [[3, 4], [5, 6]]},
    "14_Periodic_Boundary_Conditions": {
      "PERIODIC_CONDITION": [{"CYCLIC": 1, "SYMMETRY": 0, "DXYZ": [0.05, 0.0, 0.0]}]}})");
  const std::string from_cards = read_cards(twin_cases()[0].cards);
  for (const char* block : {"13_Boundary_Conditions", "14_Periodic_Boundary_Conditions"})
    EXPECT_EQ(input_json[block], document[block]) << block << "\n" << input_json.toStyledString();
  EXPECT_EQ(read_json(document), from_cards);
  // The echo holds every key that was read.
  EXPECT_EQ(echo_json["13_Boundary_Conditions"], document["13_Boundary_Conditions"]);
  EXPECT_EQ(echo_json["14_Periodic_Boundary_Conditions"],
            document["14_Periodic_Boundary_Conditions"]);
}

TEST_F(BoundaryBlocksTest, PlanesAreNormalisedAndIdsExemptTheirSurfaces) {
  read_cards(full_13 + "0 0 0 0 0 0 0 0\n");
  EXPECT_EQ(distance_judge, 1e-5);
  ASSERT_EQ(mesh_settings.bn0_planes->count, 2);
  const _PLANE& y = mesh_settings.bn0_planes->planes[1];  // 2 y = 1: y = 0.5
  EXPECT_EQ(y.cy, 1.0);
  EXPECT_EQ(y.c, -0.5);
  EXPECT_EQ(y.option, 1);
  ASSERT_EQ(mesh_settings.ht0_ids_count, 1);
  EXPECT_EQ(mesh_settings.ht0_ids_of_bn0_block[0], 7);
  ASSERT_EQ(mesh_settings.bn0_ids_count, 2);
  EXPECT_EQ(mesh_settings.bn0_ids_of_ht0_block[1], 9);
  EXPECT_EQ(far_boundary_terms.phi_boundary_condition, 1);
  // The row 1, 1, 0, 2: the plane x + y = 2 at distance sqrt 2.
  read_json_text(R"({"13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0,
                     "DISTANCE_JUDGE": "1e-3", "DIRICHLET_PLANE": {"CXYZ": [[1, 1, 0, 2, 0]]}}})");
  const _PLANE& p = mesh_settings.bn0_planes->planes[0];
  EXPECT_NEAR(p.cx, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(p.c, -std::sqrt(2.0), 1e-15);
  EXPECT_EQ(distance_judge, 1e-3);
  EXPECT_EQ(mesh_settings.ht0_planes, nullptr);
  EXPECT_EQ(far_boundary_terms.phi_boundary_condition, 0);
  EXPECT_FALSE(echo_json["13_Boundary_Conditions"].isMember("PHI_BOUNDARY_CONDITION"));
}

TEST_F(BoundaryBlocksTest, SymmetryPlanesOfLayeredModels) {
  // DELTA_THETA 90 degrees: the planes at -45 and +45 degrees.
  read_cards(plain_13 + "0 0 0 0 0 0 0 0\n", layers(2, pi / 2, 1));
  ASSERT_EQ(mesh_settings.bn0_planes->count, 2);
  const _PLANE* q = mesh_settings.bn0_planes->planes;
  EXPECT_NEAR(q[0].cx, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(q[0].cy, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(q[1].cx, -std::sqrt(0.5), 1e-15);
  EXPECT_EQ(mesh_settings.periodic_condition_count, 0);
  // z = 0 and z = DELTA_Z.
  read_cards(plain_13 + "0 0 0 0 0 0 0 0\n", layers(1, 0.01, 1));
  EXPECT_EQ(mesh_settings.bn0_planes->planes[1].c, -0.01);
  // A thermal analysis takes the implicit entry instead, whatever
  // ADD_SYMMETRY says.
  MODEL_SETTING thermal = layers(1, 0.01, 1);
  thermal.analysis.analysis_thermal = 1;
  read_cards(plain_13 + "0 0 0 0 0 0 0 0\n", thermal);
  EXPECT_EQ(mesh_settings.bn0_planes->count, 0);
  ASSERT_EQ(mesh_settings.periodic_condition_count, 1);
  EXPECT_EQ(mesh_settings.periodic_conditions[0].kind, 1);
  EXPECT_EQ(mesh_settings.periodic_conditions[0].dz, 0.01);
}

TEST_F(BoundaryBlocksTest, FarBoundaryTermsAreReadInBothForms) {
  read_cards("2 0 0\n10 0.5 0 -1 -1\n1e-4\n0 0\n0 0\n0\n0 0 0 0 0 0 0 0\n");
  EXPECT_EQ(far_boundary_terms.no_be_terms, 10);
  EXPECT_EQ(far_boundary_terms.be_normal, 0);
  EXPECT_EQ(boundary_conditions.be_center.x, 0.5);
  EXPECT_EQ(boundary_conditions.be_center.z, -1.0);
  const Json::Value converted = input_json;
  EXPECT_EQ(converted["13_Boundary_Conditions"]["INFINITE_BOUNDARY_CONDITION"]["NORMAL"], -1);
  read_json(converted);
  EXPECT_EQ(far_boundary_terms.no_be_terms, 10);
  EXPECT_EQ(far_boundary_terms.be_normal, 0);
  EXPECT_EQ(boundary_conditions.be_center.x, 0.5);
  // Without NO_BE_TERMS: the warning and 3 terms; without the object the
  // defaults stay.
  read_json_text(R"({"13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 2,
      "DISTANCE_JUDGE": 1e-4, "INFINITE_BOUNDARY_CONDITION": {"BE_CENTER": [0, 0, 1]}}})");
  EXPECT_EQ(far_boundary_terms.no_be_terms, 3);
  EXPECT_EQ(far_boundary_terms.be_normal, 1);
  EXPECT_NE(stderr_text().find("No NO_BE_TERMS keys found."), std::string::npos);
  read_json_text(R"({"13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 2,
                       "DISTANCE_JUDGE": 1e-4}})");
  EXPECT_EQ(far_boundary_terms.no_be_terms, 3);
  EXPECT_EQ(boundary_conditions.be_center.z, 0.0);
}

TEST_F(BoundaryBlocksTest, TransformValuesOfEachKind) {
  const _PERIODIC_CONDITION* c = nullptr;
  read_cards(plain_13 + "2 0 0 0 0 0 0 0\n90\n");
  c = &mesh_settings.periodic_conditions[0];
  EXPECT_EQ(c->angle, pi / 2);
  EXPECT_EQ(c->sin_angle, 1.0);
  EXPECT_EQ(c->separation_angle, pi / 2);
  EXPECT_EQ(mesh_settings.a0_line_count, 0);  // periodic: no line on the axis
  // Antiperiodic rotation: the z axis joins the A0 lines after those given.
  read_cards(full_13 + "2 1 0 0 0 0 0 0\n90\n");
  ASSERT_EQ(mesh_settings.a0_line_count, 2);
  EXPECT_EQ(std::vector<double>(mesh_settings.a0_lines + 6, mesh_settings.a0_lines + 12),
            std::vector<double>({0, 0, 0, 0, 0, 1}));
  // Screw: 2 pi 0.01 / 0.1 = 36 degrees, whatever the sign of DZ.
  read_cards(plain_13 + "4 0 0 0 0 0 0 0\n0 0 -0.01 0.1 1\n");
  c = &mesh_settings.periodic_conditions[0];
  EXPECT_NEAR(c->angle, 0.2 * pi, 1e-15);
  EXPECT_EQ(c->dz, -0.01);
  EXPECT_EQ(c->deform, 1);
  // Two vectors: the sum, and the axis of the second.
  read_cards(plain_13 + "5 0 0 0 0 0 0 0\n0.1 0 0\n0 0.02 0\n");
  c = &mesh_settings.periodic_conditions[0];
  EXPECT_EQ(c->dx, 0.1);
  EXPECT_EQ(c->dy, 0.02);
  EXPECT_EQ(c->axis, 1);
  // A half turn of an input older than 11.1 keeps the 90 degree line.
  MODEL_SETTING old;
  old.release = 9.8;
  read_cards(plain_13 + "2 0 0 0 0 0 0 0\n180\n", old);
  EXPECT_EQ(mesh_settings.periodic_conditions[0].separation_angle, pi / 2);
  EXPECT_NE(check_text().find("MESSAGE: * SEPERATE_ANGLE(deg) : use default 90deg *"),
            std::string::npos);
  // Further conditions take their positions as index, and the mesh number.
  read_cards(plain_13 + "1 0 0 0 0 0 3 0\n1 0 0\n2 1 1\n90\n3 0 0\n30\n");
  ASSERT_EQ(mesh_settings.periodic_condition_count, 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(mesh_settings.periodic_conditions[i].index, i);
  EXPECT_EQ(mesh_settings.periodic_conditions[1].mesh_no, 1);
  EXPECT_EQ(mesh_settings.periodic_conditions[2].kind, 3);
}

TEST_F(BoundaryBlocksTest, SectorSymmetryFollowsAFirstRotation) {
  const std::string rotation = plain_13 + "2 1 0 0 0 0 1 0\n90\n";
  read_cards(rotation, with_b_integ());
  EXPECT_EQ(periodic_output_expansion.rotation_count, -4);
  read_cards(plain_13 + "3 0 0 0 0 0 1 0\n120\n", with_b_integ());
  EXPECT_EQ(periodic_output_expansion.rotation_count, 3);
  EXPECT_EQ(periodic_output_expansion.periodic_flag, 1);
  // Older inputs, and inputs without point or coil-force output, keep the
  // settings of the print block.
  MODEL_SETTING old = with_b_integ();
  old.release = 8.1;
  read_cards(rotation, old);
  EXPECT_EQ(periodic_output_expansion.rotation_count, 1);
  read_cards(rotation);
  EXPECT_EQ(periodic_output_expansion.rotation_count, 1);
  // A sliver of a rotation has more sectors than a count holds.
  EXPECT_NE(failure_of<std::invalid_argument>([&] {
              read_cards(plain_13 + "2 0 0 0 0 0 1 0\n1e-300\n", with_b_integ());
            }).find("too small to count its sectors"),
            std::string::npos);
}

// A second reading in the same process starts from the state of the first.
TEST_F(BoundaryBlocksTest, FreeRestoresTheStartState) {
  const std::string fresh = records();
  read_cards(full_13 + "2 1 0 0 0 0 1 0\n90\n");
  EXPECT_NE(records(), fresh);
  free_boundary_conditions();
  periodic_output_expansion = _PERIODIC_OUTPUT_EXPANSION{};
  EXPECT_EQ(records(), fresh);
}

}  // namespace
