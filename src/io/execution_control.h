// The four phase switches of block "1_Execution_Control".
#pragma once

#include <cstdint>

struct _EXECUTION_CONTROL {
  int32_t execute_pre_processing;
  int32_t execute_make_system_matrices;
  int32_t execute_solve_equation;
  int32_t execute_post_processing;
};

// Zero at program start; filled by block 1, read by the run sequence and
// the phase drivers.
extern _EXECUTION_CONTROL execution_control;

// Restores the start state (all switches 0).
void free_execution_control();
