// The record of a solve that stopped without meeting its tolerance. The
// solve phase notes it and keeps the best iterate it has, post-processing
// shows that iterate, and the run sequence then ends the job through the
// failure protocol (runtime error, exit code 3): a job whose numbers are
// not right never ends as a success.
#pragma once

#include <cstdint>
#include <string>

// Notes the first solve of the job that did not converge: "<what> did not
// converge: <measure> r after n iterations, tolerance t." followed by
// advice, written to "output" and "check" at once. Later notes of the same
// job are written there too but do not replace the first.
void note_unconverged_solve(const std::string& what, const char* measure, double value,
                            int32_t iterations, double tolerance, const std::string& advice);

// What to change when a linear solve, a nonlinear iteration or the
// conduction problem of a conductor source does not converge (the advice of
// the note).
extern const char* const kLinearSolveAdvice;
extern const char* const kNonlinearIterationAdvice;
extern const char* const kConductionSolveAdvice;

// The advice of a linear solve that ended at residual against tolerance:
// kLinearSolveAdvice, led by the advice to loosen ICCG_CONV when the
// residual stopped near it or at a level of rounding (below 1e-10).
std::string linear_solve_advice(double residual, double tolerance);

// True once a solve of this job was noted.
bool unconverged_solve_noted();

// The noted text ("" when none).
const std::string& unconverged_solve_text();

// Ends the job when a solve of this run was noted, or when the "solutions"
// read were written by such a solve (a post-processing run alone): the text
// to "output", then to "stderr" and "check" through the failure protocol
// (std::runtime_error). Returns when neither holds.
void end_job_if_a_solve_did_not_converge();

// Forgets the note (start state of a job).
void clear_unconverged_solve();
