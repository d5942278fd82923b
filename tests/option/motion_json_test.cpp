// "motion.json": one row per step for every dynamic motion, and no document for a run
// without one.
#include "post/motion_json.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <string>

#include "basic/allocation.h"
#include "option/dynamic_motion/dynamic_motion.h"
#include "support/job_fixture.h"

namespace {

// Drives the motion history through its start, add and write calls, then parses the "motion.json"
// left in the job folder. Rows are sampled from the records that the global dynamic_motions points
// to, so each test controls the content through that list, and teardown resets both the history
// and the list.
class MotionJsonTest : public JobFolderTest {
 protected:
  void TearDown() override {
    free_motion_json();
    // The list may still hold addresses of a finished test's local records, which the next test
    // must not reach.
    dynamic_motions.clear();
    JobFolderTest::TearDown();
  }
  Json::Value read_document() const {
    std::ifstream in(path("motion.json"));
    Json::Value root;
    std::string errors;
    // EXPECT, because ASSERT macros need a void function; a missing file also fails here.
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors)) << errors;
    return root;
  }
};

TEST_F(MotionJsonTest, TwoMotionsOverThreeSteps) {
  _DYNAMIC_MOTION a{}, b{};
  dynamic_motions = {&a, &b};
  json_start_motion_history(2);
  for (int step = 0; step <= 3; ++step) {
    a.position = 0.1 * step;
    a.velocity = 1.0;
    a.force = -2.0 * step;
    b.position = -0.5 * step;
    // Called after the fields are set, since each row takes the values of that moment.
    json_add_motion_step(step, 1e-3 * step);
  }
  write_motion_json();
  const Json::Value root = read_document();
  ASSERT_TRUE(root["motionData"].isArray());
  ASSERT_EQ(root["motionData"].size(), 2u);
  // Steps 0 to 3 inclusive make 4 rows.
  EXPECT_EQ(root["timeStep"]["numSteps"].asInt(), 4);
  for (int step = 0; step <= 3; ++step) {
    const auto s = static_cast<Json::ArrayIndex>(step);
    EXPECT_EQ(root["timeStep"]["stepNo"][s].asInt(), step);
    EXPECT_DOUBLE_EQ(root["motionData"][0]["position"][s].asDouble(), 0.1 * step);
    EXPECT_DOUBLE_EQ(root["motionData"][0]["velocity"][s].asDouble(), 1.0);
    EXPECT_DOUBLE_EQ(root["motionData"][0]["force"][s].asDouble(), -2.0 * step);
    EXPECT_DOUBLE_EQ(root["motionData"][1]["position"][s].asDouble(), -0.5 * step);
  }
  EXPECT_TRUE(root.isMember("metaData"));
  EXPECT_TRUE(root.isMember("analysisCondition"));
}

TEST_F(MotionJsonTest, NoDocumentWithoutDynamicMotions) {
  json_add_motion_step(0, 0.0);
  write_motion_json();
  EXPECT_FALSE(std::ifstream(path("motion.json")).good());
  // A started history with no motions does write a document, only without "motionData"; hence the
  // absence check comes first.
  json_start_motion_history(0);
  json_add_motion_step(0, 0.0);
  write_motion_json();
  EXPECT_FALSE(read_document().isMember("motionData"));
}

}  // namespace
