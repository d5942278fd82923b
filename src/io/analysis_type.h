// The analysis-kind record of block "2_Analysis_Type": integer flags that
// almost every subsystem reads to choose its path. Zero before the block is
// read; written only while the control input is read.
#pragma once

#include <cstdint>

struct _ANALYSIS_TYPE {
  int32_t analysis_static;            // 0, 1
  int32_t analysis_electric;          // 0, 1 electro-static, 2 steady conduction
  int32_t analysis_thermal;           // 0, 1 steady heat conduction
  int32_t analysis_ac;                // 0, 1, 2 (2: complex material data)
  int32_t complex_material;           // 0, 1
  int32_t analysis_transient;         // 0, 1
  int32_t motion_coil;                // 0, 1
  int32_t motion_sliding;             // 0, 1
  int32_t motion_deform;              // 0, 1
  int32_t motion_present;             // 0, 1
  int32_t analysis_non_linear;        // -3, 0, 1, 2, 3
  int32_t network_non_linear;         // 0, 1
  int32_t motion_position_iteration;  // 0, 1
  int32_t non_linear_any;             // 0, 1
  int32_t analysis_temp_depend;       // 0, 1
  int32_t analysis_steady_current;    // 0, 1
  int32_t analysis_variant;           // 0 to 6: electric-potential formulation
  int32_t analysis_ac_4;              // 0, 1 full-wave
  int32_t dynamic_motion_on;          // 0, 1
};

extern _ANALYSIS_TYPE analysis_type;
