// Where the initial state of an AC or transient run comes from (block
// "7_Initial_Conditions"), and the offset of printed step numbers.
#pragma once

#include <cstdint>

extern int32_t initial_step;    // -1 zero state; else the stored step of "old_solutions"
extern int32_t data_type;       // 0 stored step, 1 stored AC solution, 2 regular mesh, 3 as stored
extern int32_t multi;           // repetitions of the regular-mesh potentials
extern double initial_phase;    // radians
extern double cycle_ac;         // period of a stored AC solution, seconds
extern int32_t output_step_no;  // added to printed step numbers

// Restores the start state: initial_step -1, everything else 0.
void free_initial_conditions();
