// The analysis-kind record of block "2_Analysis_Type": integer flags that
// almost every subsystem reads to choose its path. Zero before the block is
// read; written only while the control input is read.
#pragma once

#include <json/json.h>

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

// Resolves the combinations of static, AC and transient on the record:
// steady current without TRANSIENT is static; a static analysis clears AC
// and TRANSIENT (refusing TRANSIENT 1: "Velquorant does not allow
// 'STATIC=1 and TRANSIENT=1' calculations.\n..." to "stderr" and "check",
// then std::invalid_argument, the record left as it was); AC clears
// TRANSIENT; with neither the job is transient. Electric analyses are
// linear. NON_LINEAR 2 outside AC runs is refused (std::invalid_argument).
// Clears network_non_linear and motion_position_iteration and
// copies analysis_non_linear into non_linear_any.
void check_static_transient();

// The four motion flags from a MOTION value: 1 moving coils, 2 sliding
// mesh, 3 deformation, 4 coils and deformation, 5 sliding mesh and
// deformation; 1 to 5 set motion_present; any other value clears all four.
void set_motion_flags(int32_t motion);

// The MOTION value of a JSON input, from the "type" of the entries of
// "19_Motion": moving coils (COIL_MOTION, MESH_MOTION_for_COIL) before a
// sliding mesh (SLIDE_MOTION), either combined with a deformation
// (DEFORM_MOTION) into 4 or 5, a deformation alone 3, none 0.
int32_t motion_value_of_document(const Json::Value& document);

// Whether the run has electric-field terms: an analysis variant or the
// full-wave AC run.
bool electric_field_terms();

// Restores the start state (all flags 0).
void free_analysis_type();
