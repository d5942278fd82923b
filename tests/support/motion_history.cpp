// Test support: the history of a dynamic motion in "motion.json".
#include "support/motion_history.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>

// Reads one motion's rows from the JSON text into parallel vectors, and compares a continued run
// with the whole run by shifting the row index by the stored step. The time column is read from
// outside the motion's entry, the other three from the chosen one.
MOTION_HISTORY motion_history(const std::string& document, int index) {
  Json::Value root;
  MOTION_HISTORY h;
  if (!Json::Reader().parse(document, root)) return h;
  for (const Json::Value& t : root["timeStep"]["time"]) h.time.push_back(t.asDouble());
  const Json::Value& m = root["motionData"][static_cast<Json::ArrayIndex>(index)];
  for (const Json::Value& v : m["position"]) h.position.push_back(v.asDouble());
  for (const Json::Value& v : m["velocity"]) h.velocity.push_back(v.asDouble());
  for (const Json::Value& v : m["force"]) h.force.push_back(v.asDouble());
  return h;
}

void expect_history_continues(const MOTION_HISTORY& whole, const MOTION_HISTORY& continued,
                              size_t from, double relative) {
  // Ends the function on failure, so w stays inside whole.position: 3 continued rows from step 2
  // need at least 5 whole rows.
  ASSERT_LE(continued.position.size() + from, whole.position.size());
  for (size_t k = 0; k < continued.position.size(); ++k) {
    SCOPED_TRACE(k);
    const size_t w = k + from;
    EXPECT_NEAR(continued.time[k], whole.time[w], 1e-15);
    EXPECT_NEAR(continued.position[k], whole.position[w], relative * std::fabs(whole.position[w]));
    EXPECT_NEAR(continued.velocity[k], whole.velocity[w], relative * std::fabs(whole.velocity[w]));
    EXPECT_NEAR(continued.force[k], whole.force[w], relative * std::fabs(whole.force[w]));
  }
}
