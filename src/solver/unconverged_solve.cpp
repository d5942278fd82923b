// The record of a solve that did not converge.
#include "solver/unconverged_solve.h"

#include <cstdio>

#include "basic/failure.h"
#include "io/files.h"
#include "io/work_file_seal.h"

namespace {

// Keeps the text of the first solve that missed its tolerance and turns it into a failed job at
// the end. A note goes to both files at once, then marks the lineage record and fills this one.
// The closing check reads both marks, so it must come after the results are written, as it does
// not return when either is set.
struct _UNCONVERGED_SOLVE {
  bool noted = false;
  std::string text;
};
_UNCONVERGED_SOLVE unconverged;

void write_to(_BLOCKED_FILE* file, const std::string& text) {
  // A note can come before either file is open; it is then skipped for that file but still kept in
  // the record.
  if (file == nullptr || file->stream == nullptr) return;
  std::fputs(text.c_str(), file->stream);
  std::fflush(file->stream);
}

}  // namespace

const char* const kLinearSolveAdvice =
    "Raise MAX_ITERATIONS (or DIV_FACTOR and DIV_ITERATIONS when the residual stopped falling), "
    "or make the system solvable: source currents that are divergence-free (REGULARIZATION 1) "
    "and boundary conditions that hold the field.\n";
std::string linear_solve_advice(double residual, double tolerance) {
  // A residual that ends near a tight tolerance, or at a level that rounding
  // in the sweeps reaches anyway, will not fall with more iterations.
  const bool rounding = residual > tolerance && (residual < 100.0 * tolerance || residual < 1e-10);
  // With tolerance 1e-6, a residual of 5e-5 is within 100 times and counts as rounding, while 1e-3
  // does not. With tolerance 1e-14, 5e-11 counts through the 1e-10 limit alone.
  if (!rounding) return kLinearSolveAdvice;
  char text[320];
  std::snprintf(text, sizeof text,
                "The residual stopped at %.1e, where rounding in the solve can hold it: if that "
                "is accurate enough, set ICCG_CONV of block \"5_Convergence_Conditions\" to it "
                "or above; otherwise ",
                residual);
  std::string advice = kLinearSolveAdvice;
  // The advice now continues a sentence after "otherwise ", so its capital R is lowered; this
  // relies on kLinearSolveAdvice starting with "Raise".
  advice[0] = 'r';
  return text + advice;
}

const char* const kNonlinearIterationAdvice =
    "Raise NO_ITERATIONS, or damp the iteration (RELAXATION below 1, LINE_SEARCH 1).\n";
const char* const kConductionSolveAdvice =
    "The conduction problems of conductor sources solve to 0.01 ICCG_CONV: raise ICCG_CONV, or "
    "check the conductor's electrode surfaces and conductivity.\n";

void note_unconverged_solve(const std::string& what, const char* measure, double value,
                            int32_t iterations, double tolerance, const std::string& advice) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers,
                " did not converge: %s %.5e after %d iterations, tolerance %.5e.\n", measure, value,
                iterations, tolerance);
  const std::string text = what + numbers + advice;
  write_to(output_file, text);
  write_to(check_file, text);
  // The "solutions" of this run carry it, so that post-processing them
  // again later ends as a failure too.
  work_file_lineage.solutions_unconverged = true;
  if (unconverged.noted) return;
  unconverged.noted = true;
  unconverged.text = text;
}

bool unconverged_solve_noted() { return unconverged.noted; }

const std::string& unconverged_solve_text() { return unconverged.text; }

void end_job_if_a_solve_did_not_converge() {
  if (!unconverged.noted && !work_file_lineage.solutions_unconverged) return;
  // The note of this run takes precedence, as it carries the numbers; the other text serves a run
  // that only read marked solutions.
  const std::string text =
      unconverged.noted
          ? unconverged.text + "The results written are those of the best iterate of that solve.\n"
          : "The solutions read from file \"solutions\" are the best iterate of a solve that did "
            "not converge (its \"output\" says why); the results written are those of that "
            "iterate. Rerun the solve (SOLVE_EQUATION 1) with settings under which it "
            "converges.\n";
  write_to(output_file, text);
  fail_runtime_error(text);
}

// Resets this record only; work_file_lineage.solutions_unconverged keeps its value and can still
// end the job.
void clear_unconverged_solve() { unconverged = _UNCONVERGED_SOLVE{}; }
