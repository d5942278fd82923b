// "motion.json": per step of a transient run the position, velocity and field force of every
// dynamic motion, in the order of the list of dynamic motions.
//
// The time loop starts the document at step 0 with the number of dynamic motions, adds one
// row after each step's motions have been advanced, and writes it at the end of the loop.
// Job thread only.
#pragma once

#include <cstdint>

// A fresh document for motion_count motions (0: "motionData" is left out), "metaData" and
// "analysisCondition" filled.
void json_start_motion_history(int32_t motion_count);
// The step and time, and per dynamic motion its present position, velocity and force. Rows
// for more motions than the document was started with are a program fault. Does nothing
// before json_start_motion_history.
void json_add_motion_step(int32_t step, double time);
// Writes "motion.json" in the job folder when a document was started; a file that cannot be
// written ends the job (write_json_document).
void write_motion_json();
// Forgets the document, so the next job starts without one.
void free_motion_json();
