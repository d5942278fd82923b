// Test support: the history of the first dynamic motion in "motion.json".
#include "support/motion_history.h"

#include <json/json.h>

MOTION_HISTORY motion_history(const std::string& document) {
  Json::Value root;
  MOTION_HISTORY h;
  if (!Json::Reader().parse(document, root)) return h;
  for (const Json::Value& t : root["timeStep"]["time"]) h.time.push_back(t.asDouble());
  const Json::Value& m = root["motionData"][0];
  for (const Json::Value& v : m["position"]) h.position.push_back(v.asDouble());
  for (const Json::Value& v : m["velocity"]) h.velocity.push_back(v.asDouble());
  for (const Json::Value& v : m["force"]) h.force.push_back(v.asDouble());
  return h;
}
