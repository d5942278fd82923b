// The convergence history of a run: per solved step the outcome of each
// linear solve, and for nonlinear runs the outcome of each step's nonlinear
// iteration; written as "convergence_history.json" by the AC driver after
// its solve and by the time loop at its end. One document per job, emptied
// by clear_convergence_history.
#pragma once

#include <cstdint>
#include <vector>

// The per-solve lists of one step, appended together.
struct _CONVERGENCE_LISTS {
  std::vector<bool> converged;
  std::vector<int32_t> iterations;
  std::vector<double> residuals;
};

// Starts the document of a run with the run's "metaData" and
// "analysisCondition"; nonlinear runs get the record of the nonlinear
// iterations ("NR").
void json_start_convergence_history(bool nonlinear);
// Appends a step number and its time.
void json_add_convergence_step(int32_t step, double time);
// Appends one step record; the caller's lists are left empty.
void json_add_convergence_record(_CONVERGENCE_LISTS* lists);
// The end of a step's nonlinear iteration: converged flag, iteration count,
// and one value per iteration (the residual, or the largest change of B
// with the delta-B criterion); the values are taken.
void json_add_convergence_flag(int32_t step, bool converged, int32_t count);
void json_add_convergence_values(int32_t step, std::vector<double>* values);
// Writes "convergence_history.json" in the job folder.
void write_convergence_history_json();
// Restores the start state.
void clear_convergence_history();
