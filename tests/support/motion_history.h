// Test support: the history of the first dynamic motion in the text of "motion.json".
#pragma once

#include <string>
#include <vector>

// Per step: time, position (an angle for a turning part), velocity and force (a torque).
struct MOTION_HISTORY {
  std::vector<double> time, position, velocity, force;
};

// The rows of the first dynamic motion of the document; empty when the text is no JSON.
MOTION_HISTORY motion_history(const std::string& document);
