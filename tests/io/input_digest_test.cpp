// The record of the input a field was solved from: which changes of a job
// make its stored field another input's, and which a later post run may
// make.
#include "io/input_digest.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/job_fixture.h"

namespace {

// Parses a bundled example's job.json into a new document. EXPECT_TRUE does not stop the caller,
// so a text that fails to parse is reported here and the caller goes on with whatever job then
// holds.
Json::Value example_job(const char* name) {
  Json::Value job;
  std::istringstream text(read_text_file(std::string(QVX_SOURCE_DIR "/examples/") + name +
                                         "/job.json"));
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
  return job;
}

// One edit of a solved job and the blocks it must make differ. apply works in place on the copy it
// is given.
struct CHANGE {
  const char* what;
  std::function<void(Json::Value&)> apply;
  std::vector<std::string> differ;  // empty: the change is a post run's to make
};

TEST(InputDigest, ChangesOfTheFieldProblemDifferAndPostRequestsDoNot) {
  // The job and its digest are taken once and stay const, so each row is compared with the same
  // stored record.
  const Json::Value solved = example_job("busbar-bh");
  const _INPUT_DIGEST stored = input_digest_of(solved);
  const std::vector<CHANGE> changes = {
      {"source amplitude",
       [](Json::Value& j) { j["17_Field_Source"][0]["PHICOIL"]["data"][0]["CURRENT"] = 2500; },
       {"17_Field_Source"}},
      {"material curve", [](Json::Value& j) { j["20_BH_Curve"][0]["data"]["B"][3] = 1.3; },
       {"20_BH_Curve"}},
      {"time step", [](Json::Value& j) { j["8_Calculation_Step"]["DELTA_TIME"][0] = 0.5; },
       {"8_Calculation_Step"}},
      {"time function added",
       [](Json::Value& j) {
         // JsonCpp creates missing members and array entries on access, so this also works where
         // the list is still empty.
         j["18_Time_Function"][0]["TIME_ID"] = 1;
         j["18_Time_Function"][0]["OPTION"] = 2;
       },
       {"18_Time_Function"}},
      {"analysis and material",
       [](Json::Value& j) {
         j["2_Analysis_Type"]["NON_LINEAR"] = 0;
         j["16_Material_Properties"]["16_1_3D_Element_Properties"][2]["MagneticProperty"]["MU"] =
             1000;
       },
       {"2_Analysis_Type", "16_Material_Properties"}},
      {"time weight", [](Json::Value& j) { j["5_Convergence_Conditions"]["THETA"] = 0.5; },
       {"5_Convergence_Conditions"}},
      {"AC frequency", [](Json::Value& j) { j["8_2_Calculation_Frequency"]["FREQUENCY"] = 60; },
       {"8_2_Calculation_Frequency"}},
      {"print requests", [](Json::Value& j) { j["11_Print_Output"]["HEAT"] = 1; }, {}},
      {"post format",
       [](Json::Value& j) {
         j["10_2_Output_Files"]["POST_DATA_FILE"] = "GMSH";
         j["10_3_Post_Files"]["MAGNETIC"] = 1;
       },
       {}},
      {"output steps", [](Json::Value& j) { j["9_Output_Step"]["TIME_DIFF"] = 1; }, {}},
      {"solver tolerances",
       [](Json::Value& j) {
         // These two stand in the same block as THETA, which does make the block differ. The
         // digest therefore has to tell members of block 5 apart and cannot cover the block as a
         // whole.
         j["5_Convergence_Conditions"]["ICCG_CONV"] = 1e-9;
         j["5_Convergence_Conditions"]["5_2_Nonlinear_Convergence_Condition"]["NON_LINEAR_CONV"] =
             1e-7;
       },
       {}},
      {"thread count",
       [](Json::Value& j) { j["4_Shape_Function_Order_Added_Features"]["PARALLEL_NO"] = 4; }, {}},
      {"phases", [](Json::Value& j) { j["1_Execution_Control"]["SOLVE_EQUATION"] = 0; }, {}},
      {"notes and number forms",
       [](Json::Value& j) {
         // A comment and the real form 0.0 of a number leave the field problem as it was, so
         // neither may reach the digest.
         j["12_Geometry"]["comment"] = "converted";
         j["12_Geometry"]["GEOMETRY"] = 0.0;
       },
       {}},
  };
  for (const CHANGE& change : changes) {
    SCOPED_TRACE(change.what);
    // A new copy for each row keeps one row's edit out of the next.
    Json::Value present = solved;
    change.apply(present);
    // The order of the names counts too: 2_Analysis_Type is expected before
    // 16_Material_Properties, where sorting as text would put 16 first.
    EXPECT_EQ(input_digest_differences(stored, input_digest_of(present)), change.differ);
  }
}

// A record of a build that covers other blocks: the blocks that only one
// side has differ.
TEST(InputDigest, BlocksOnlyOneSideHoldsDiffer) {
  const _INPUT_DIGEST present = input_digest_of(example_job("busbar-bh"));
  _INPUT_DIGEST stored = present;
  // Only the name of the first entry changes. The present block then has no partner in the stored
  // record, and 99_Other_Block has none in the present one.
  std::snprintf(stored.blocks[0].name, sizeof stored.blocks[0].name, "99_Other_Block");
  // Names the present input holds come first, those only the stored record holds after them.
  EXPECT_EQ(input_digest_differences(stored, present),
            (std::vector<std::string>{present.blocks[0].name, "99_Other_Block"}));
}

}  // namespace
