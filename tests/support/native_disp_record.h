// Test support: the steps of a native "disp" post file.
#pragma once

#include <map>
#include <string>
#include <vector>

// The rows of each DISP step of the text: node -> (dx, dy, dz).
std::vector<std::map<int, std::vector<double>>> displacement_steps(const std::string& text);
