// Test support: the history of a dynamic motion in the text of "motion.json".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Per step: time, position (an angle for a turning part), velocity and force (a torque).
struct MOTION_HISTORY {
  std::vector<double> time, position, velocity, force;
};

// The rows of dynamic motion `index` (the first: 0) of the document; empty when the text
// is no JSON.
MOTION_HISTORY motion_history(const std::string& document, int index = 0);

// A run continued from stored step `from` of the whole run: each of its rows
// equals row k + from of the whole run, the time to 1e-15 and the rest to
// `relative` of their size (gtest expectations, one trace per row).
void expect_history_continues(const MOTION_HISTORY& whole, const MOTION_HISTORY& continued,
                              size_t from, double relative);
