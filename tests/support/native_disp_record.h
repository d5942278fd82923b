// Test support: the steps of native "disp" and nodal-force post files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The rows of each DISP step of the text: node -> (dx, dy, dz).
std::vector<std::map<int, std::vector<double>>> displacement_steps(const std::string& text);

// The node rows (Fx, Fy, Fz) of every record of a native NFOR file, record
// by record, indexed by node id; a node the record leaves out (a zero
// force) reads as 0.
using FORCE_RECORD = std::map<int32_t, std::vector<double>>;
std::vector<FORCE_RECORD> native_force_records(const std::string& text);

// The node rows (id, amplitude) of every amplitude record of a native NFOR
// file, record by record.
std::vector<std::map<int32_t, double>> native_amplitude_records(const std::string& text);
