// Blocks 13 and 14: the values each form refuses, with the card or the key
// named in the report.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "boundary_blocks_fixture.h"
#include "io/geometry_input.h"
#include "io/json_input.h"

namespace {

const std::string plain_13 = "0 0 0\n1e-4\n0 0\n0 0\n0\n";
const std::string no_periodic = "0 0 0 0 0 0 0 0\n";

struct CARD_REFUSAL {
  const char* what;
  std::string cards;
  int32_t card_no;  // the card named in the report
};

TEST_F(BoundaryBlocksTest, CardValuesOutsideTheirRangesNameTheirCard) {
  const CARD_REFUSAL rows[] = {
      {"FAR 4", "4 0 0\n", 1},
      {"PHI 5", "0 5 0\n", 1},
      {"PAIR 2", "0 0 2\n", 1},
      {"NO_BE_TERMS 11 overruns the term tables", "2 0 0\n11 0 0 0 0\n", 2},
      {"NO_BE_TERMS -1", "2 0 0\n-1 0 0 0 0\n", 2},
      {"NORMAL 1", "2 0 0\n3 0 0 0 1\n", 2},
      {"DISTANCE_JUDGE 0", "0 0 0\n0\n", 2},
      {"DISTANCE_JUDGE negative", "0 0 0\n-1e-4\n", 2},
      {"Bn0 plane without a normal", "0 0 0\n1e-4\n1 0\n0 0 0 1 0\n", 4},
      {"Ht0 plane without a normal", "0 0 0\n1e-4\n0 0\n1 0\n0 0 0 0 0\n", 5},
      {"negative plane count", "0 0 0\n1e-4\n-1 0\n", 3},
      {"negative A0 line count", "0 0 0\n1e-4\n0 0\n0 0\n-1\n", 5},
      {"A0 line of one point", "0 0 0\n1e-4\n0 0\n0 0\n1\n1 2 3 1 2 3.00001\n", 6},
      {"negative pair count", "0 0 1\n1e-4\n0 0\n0 0\n0\n-1\n", 6},
      {"surface number 0", "0 0 1\n1e-4\n0 0\n0 0\n0\n1\n0 3\n", 7},
      {"CYCLIC 6", plain_13 + "6 0 0 0 0 0 0 0\n", 6},
      {"SYMMETRICITY 2", plain_13 + "1 2 0 0 0 0 0 0\n", 6},
      {"negative N_CYCLIC", plain_13 + "1 0 0 0 0 0 -1 0\n", 6},
      {"further cards after kind 0", plain_13 + "0 0 0 0 0 0 2 0\n", 6},
      {"five conditions", plain_13 + "1 0 0 0 0 0 5 0\n", 6},
      {"translation against the axis", plain_13 + "1 0 0 0 0 0 0 0\n-0.05 0 0\n", 7},
      {"translation off the axes", plain_13 + "1 0 0 0 0 0 0 0\n0.05 0.05 0\n", 7},
      {"ANGLE 0", plain_13 + "2 0 0 0 0 0 0 0\n0\n", 7},
      {"ANGLE 360.5", plain_13 + "3 0 0 0 0 0 0 0\n360.5\n", 7},
      {"screw DEFORM 2", plain_13 + "4 0 0 0 0 0 0 0\n0 0 0.01 0.1 2\n", 7},
      {"screw off the z axis", plain_13 + "4 0 0 0 0 0 0 0\n0.001 0 0.01 0.1 1\n", 7},
      {"screw PITCH 0", plain_13 + "4 0 0 0 0 0 0 0\n0 0 0.01 0 1\n", 7},
      {"zero DXYZ of kind 5", plain_13 + "5 0 0 0 0 0 0 0\n0 0 0\n", 7},
      {"zero PXYZ of kind 5", plain_13 + "5 0 0 0 0 0 0 0\n1 0 0\n0 0 0\n", 8},
      {"kind 5 for every mesh", plain_13 + "1 0 0 0 0 0 2 0\n1 0 0\n5 0 0\n", 8},
      {"missing transform card", plain_13 + "1 0 0 0 0 0 0 0\n", 6},
  };
  for (const CARD_REFUSAL& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string report = failure_of<std::invalid_argument>([&] { read_cards(row.cards); });
    EXPECT_EQ(report, "Error in card No." + std::to_string(row.card_no) +
                          " in file job.dat\n Job stops.\n");
  }
  // With the implicit entry of a layered model four conditions are too many.
  MODEL_SETTING layered;
  layered.geometry_kind = 1;
  layered.delta = 0.01;
  layered.add_symmetry = 0;
  EXPECT_NE(failure_of<std::invalid_argument>([&] {
              read_cards(plain_13 + "1 0 0 0 0 0 4 0\n", layered);
            }).find("Error in card No.6"),
            std::string::npos);
  EXPECT_EQ(failure_of<std::invalid_argument>([&] {
              read_cards(plain_13 + "1 0 0 0 0 0 3 0\n1 0 0\n1 0 0\n0 1 0\n1 0 0\n0 0 1\n",
                         layered);
            }),
            "no failure");
}

struct JSON_REFUSAL {
  const char* what;
  const char* block_13;  // members after FAR_BOUNDARY_CONDITION 0
  const char* block_14;  // the PERIODIC_CONDITION array, or empty
  const char* report;    // the end of the report
};

std::string document(const JSON_REFUSAL& row) {
  std::string text = R"({"13_Boundary_Conditions": {)" + std::string(row.block_13) + "}";
  if (row.block_14[0] != '\0')
    text += R"(, "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": )" +
            std::string(row.block_14) + "}";
  return text + "}";
}

TEST_F(BoundaryBlocksTest, JsonValuesOutsideTheirRangesNameTheirKey) {
  const std::string far0 = R"("FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-4)";
  const std::string far2 = R"("FAR_BOUNDARY_CONDITION": 2, "DISTANCE_JUDGE": 1e-4, )";
  const std::string b13 = far0;
  const std::string ibc = far2 + R"("INFINITE_BOUNDARY_CONDITION": )";
  const std::string phi5 = far0 + R"(, "PHI_BOUNDARY_CONDITION": 5)";
  const std::string terms11 = ibc + R"({"NO_BE_TERMS": 11, "BE_CENTER": [0, 0, 0]})";
  const std::string normal1 = ibc + R"({"NO_BE_TERMS": 3, "BE_CENTER": [0, 0, 0], "NORMAL": 1})";
  const std::string centre2 = ibc + R"({"NO_BE_TERMS": 3, "BE_CENTER": [0, 0]})";
  const std::string zero_normal = far0 + R"(, "NEUMANN_PLANE": {"CXYZ": [[0, 0, 0, 1, 0]]})";
  const std::string short_row = far0 + R"(, "DIRICHLET_PLANE": {"CXYZ": [[1, 0, 0, 1]]})";
  const std::string seven = far0 + R"(, "A0_LINES": [0, 0, 0, 0, 0, 1, 0])";
  const std::string point = far0 + R"(, "A0_LINES": [0, 0, 1, 0, 0, "1+1e-5"])";
  const std::string pair = far0 + R"(, "PAIR_SURFACES_CONDITION": [[1, 2, 3]])";
  const JSON_REFUSAL rows[] = {
      {"FAR 4", R"("FAR_BOUNDARY_CONDITION": 4, "DISTANCE_JUDGE": 1e-4)", "",
       "check key FAR_BOUNDARY_CONDITION"},
      {"PHI 5, as on cards", phi5.c_str(), "", "check key PHI_BOUNDARY_CONDITION"},
      {"NO_BE_TERMS 11", terms11.c_str(), "", "check key NO_BE_TERMS"},
      {"NORMAL 1", normal1.c_str(), "", "check key NORMAL"},
      {"BE_CENTER of two values", centre2.c_str(), "", "check key BE_CENTER"},
      {"DISTANCE_JUDGE 0", R"("FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0)", "",
       "check key DISTANCE_JUDGE"},
      {"plane without a normal", zero_normal.c_str(), "", "check key CXYZ"},
      {"plane row of four values", short_row.c_str(), "", "check key CXYZ"},
      {"A0_LINES not in sixes", seven.c_str(), "", "check key A0_LINES"},
      {"A0 line of one point", point.c_str(), "", "check key A0_LINES"},
      {"pair row of three", pair.c_str(), "", "check key PAIR_SURFACES_CONDITION"},
      {"no FAR", R"("DISTANCE_JUDGE": 1e-4)", "", "No FAR_BOUNDARY_CONDITION keys found."},
      {"no DISTANCE_JUDGE", R"("FAR_BOUNDARY_CONDITION": 0)", "", "No DISTANCE_JUDGE keys found."},
      {"CYCLIC 6", b13.c_str(), R"([{"CYCLIC": 6}])", "check key CYCLIC"},
      {"SYMMETRY 2", b13.c_str(), R"([{"CYCLIC": 1, "SYMMETRY": 2, "DXYZ": [1, 0, 0]}])",
       "check key SYMMETRY"},
      {"no CYCLIC", b13.c_str(), R"([{"SYMMETRY": 0}])", "No CYCLIC keys found."},
      {"five conditions", b13.c_str(),
       R"([{"CYCLIC": 2, "ANGLE": 90}, {"CYCLIC": 2, "ANGLE": 90}, {"CYCLIC": 2, "ANGLE": 90},
           {"CYCLIC": 2, "ANGLE": 90}, {"CYCLIC": 2, "ANGLE": 90}])",
       "check key PERIODIC_CONDITION"},
      {"screw without DEFORM", b13.c_str(), R"([{"CYCLIC": 4, "DXYZ": [0, 0, 1], "PITCH": 2}])",
       "No DEFORM keys found."},
      {"screw without PITCH", b13.c_str(), R"([{"CYCLIC": 4, "DXYZ": [0, 0, 1], "DEFORM": 1}])",
       "No PITCH keys found."},
      {"screw without either", b13.c_str(), R"([{"CYCLIC": 4, "DXYZ": [0, 0, 1]}])",
       "No PITCH or DEFORM keys found."},
      {"screw PITCH 0", b13.c_str(),
       R"([{"CYCLIC": 4, "DXYZ": [0, 0, 1], "PITCH": 0, "DEFORM": 0}])", "check key PITCH"},
      {"DXYZ of two values", b13.c_str(), R"([{"CYCLIC": 1, "DXYZ": [1, 0]}])", "check key DXYZ"},
      {"no DXYZ", b13.c_str(), R"([{"CYCLIC": 1}])", "No DXYZ keys found."},
      {"zero translation", b13.c_str(), R"([{"CYCLIC": 1, "DXYZ": [0, 0, 0]}])", "check key DXYZ"},
      {"zero PXYZ", b13.c_str(), R"([{"CYCLIC": 5, "DXYZ": [1, 0, 0], "PXYZ": [0, 0, 0]}])",
       "check key PXYZ"},
      {"ANGLE 0", b13.c_str(), R"([{"CYCLIC": 2, "ANGLE": 0}])", "check key ANGLE"},
      {"ANGLE 360.5", b13.c_str(), R"([{"CYCLIC": 3, "ANGLE": "360 + 0.5"}])", "check key ANGLE"},
      {"half turn without its line", b13.c_str(), R"([{"CYCLIC": 2, "ANGLE": 180}])",
       "No SEPERATE_ANGLE keys found."},
      {"FITNESS 0.5", b13.c_str(),
       R"([{"CYCLIC": 2, "ANGLE": 90, "SLIDE_CONDITION": [{"FITNESS": 0.5}]}])",
       "check key FITNESS"},
  };
  for (const JSON_REFUSAL& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string report =
        failure_of<std::invalid_argument>([&] { read_json_text(document(row)); });
    EXPECT_NE(report.find(row.report), std::string::npos) << report;
  }
  // A block 14 that is no object.
  EXPECT_NE(failure_of<std::invalid_argument>([&] {
              read_json_text(R"({"13_Boundary_Conditions": {)" + b13 +
                             R"(}, "14_Periodic_Boundary_Conditions": [1]})");
            }).find("check key 14_Periodic_Boundary_Conditions"),
            std::string::npos);
  // A missing block.
  EXPECT_NE(failure_of<std::invalid_argument>([&] {
              read_json_text("{}");
            }).find("No '13_Boundary_Conditions' key found in JSON."),
            std::string::npos);
  // The same vectors off the axes are accepted in JSON.
  EXPECT_EQ(failure_of<std::invalid_argument>([&] {
              read_json_text(
                  document({"", b13.c_str(), R"([{"CYCLIC": 1, "DXYZ": [-0.05, 0.05, 0]}])", ""}));
            }),
            "no failure");
}

TEST_F(BoundaryBlocksTest, SlidingCardsKeepTheirChecks) {
  MODEL_SETTING motion;
  motion.analysis.motion_sliding = 1;
  // SLIDE_MAT_ID 0 on the first card.
  EXPECT_NE(failure_of<std::invalid_argument>([&] {
              read_cards(plain_13 + "2 0 90 0 0.1 0 1 0\n90\n", motion);
            }).find("Error in card No.6"),
            std::string::npos);
}

// A rotational model with a zero angular step would make an implicit
// rotation of angle 0: block 12 refuses the step.
TEST_F(BoundaryBlocksTest, ZeroAngularStepIsRefusedBeforeTheImplicitRotation) {
  write_text_file(path("job.dat"), "2 0 12 -1 0\ncoord 0\n");
  input_card_file = new_file("job.dat", 0);
  open_file(input_card_file, "r");
  EXPECT_EQ(failure_of<std::invalid_argument>([] { read_geometry(); }),
            "Error in card No.1 in file job.dat\n Job stops.\n");
}

}  // namespace
