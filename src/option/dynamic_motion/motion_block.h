// The motion table of block "19_Motion": one _MOTION record per entry, in
// input order, with the motions that move the coils (COIL_MOTION), the coil
// mesh (MESH_MOTION_for_COIL), sliding meshes (SLIDE_MOTION) and mesh
// deformations (DEFORM_MOTION).
//
// JSON entry: {"type": "COIL_MOTION", "motion_data": {"MOTION_ID": 1,
// "X_TIME_ID": 3, "Y_TIME_ID": 0, "Z_TIME_ID": 0, "PHI_TIME_ID": 0,
// "COORD_ID": 0}}; a SLIDE_MOTION may give "SUBERI" in its motion_data.
// Cards: "* NO_MOTIONS *", then one card per motion
// "MOTION_TYPE MOTION_ID X_TIME_ID Y_TIME_ID Z_TIME_ID PHI_TIME_ID COORD_ID
// SUBERI" (MOTION_TYPE one of the four texts).
//
// The table is filled while the control input is read, after the time
// functions and the coordinate systems; it is read on the job thread only.
#pragma once

#include <cstdint>

#include "option/dynamic_motion/motion.h"

extern _MOTION* motion_table;
extern int32_t motion_count;
// The MESH_MOTION_for_COIL record (null when none) and the SLIDE_MOTION
// records in input order (sliding_motion_count of them).
extern _MOTION* global_motion;
extern _MOTION** sliding_motions;
extern int32_t sliding_motion_count;

// Reader of block "19_Motion" (input step routine; returns 0). Every bad
// entry ends the job through the failure protocol naming the entry and the
// key; the kinds this build cannot move end it through
// refuse_unbuilt_motion_kinds.
int32_t read_motion_block();

// The record of MOTION_ID id; 0 gives null; an id of no record:
// "MOTION ID <id> is not found." (std::invalid_argument).
_MOTION* find_motion(int32_t id);

// Evaluates every motion at time t: x, y, z and phi from their time
// functions (a DYNAMIC function gives the position of its equation of
// motion), cos and sin of phi.
void update_motions(double t);

// True when a component of the motion is a DYNAMIC time function: the field force drives it.
bool motion_is_driven(const _MOTION* motion);

// The first step k of the run (block "8_Calculation_Step") at which motion
// stands elsewhere than at step ((k - 1) mod period) + 1: a shift along x,
// y or z by more than distance, or a turn whose cosine or sine differs by
// more than 1e-9 (whole turns repeat). 0 when every step repeats the cycle.
// Evaluates the motion's time functions, none of which may be DYNAMIC;
// leaves the motion's state as it is.
int32_t first_step_off_motion_cycle(const _MOTION* motion, int32_t period, double distance);

// Frees the table and the sliding-motion pointers.
void free_motions();

// The motion kinds this build cannot move (defined with the stand-ins).
void refuse_unbuilt_motion_kinds();
// A sliding-mesh job whose execution control asks for a phase after
// pre-processing in an analysis whose solve does not take sliding meshes;
// the same test when the solve starts (defined with the stand-ins).
void refuse_sliding_phases();
void refuse_unsolved_sliding_meshes();
// Input closing step: the motions this build reads but does not solve
// (defined with the stand-ins; returns 0).
int32_t refuse_unsolved_motions();
