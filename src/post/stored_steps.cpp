// Forward reading of the stored steps of "solutions".
#include "post/stored_steps.h"

#include <string>

#include "basic/failure.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "post/solutions_file.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"

[[noreturn]] static void no_stored_step() {
  fail_runtime_error("file solutions holds no stored step; rerun the solve (SOLVE_EQUATION 1).\n");
}

_STORED_STEPS::~_STORED_STEPS() { close_stored_steps(this); }

void open_stored_steps(_STORED_STEPS* s) {
  open_file(solutions_file, "r");
  s->open = true;
  check_solution_unknowns(solutions_file);
  s->unknowns = no_unknowns_with_sliding;
  read_solution_header(solutions_file);
  // The vectors are sized only once the file holds one step of them.
  const int64_t left = blocked_bytes_left(solutions_file);
  if (left == 0) no_stored_step();
  if (left < 12 + 8 * static_cast<int64_t>(s->unknowns))
    fail_runtime_error("file solutions is truncated in the record of step -1.");
  const size_t size = static_cast<size_t>(s->unknowns > 0 ? s->unknowns : 1);
  s->present.assign(size, 0.0);
  s->previous.assign(size, 0.0);
  s->rate.assign(size, 0.0);
  s->have_step = false;
  solution = s->present.data();
  second_solution = s->rate.data();
}

int32_t next_stored_step(_STORED_STEPS* s) {
  const double previous_time = s->time;
  const bool have_previous = s->have_step;
  // The vector read last becomes the one before; the read goes into the
  // other buffer, so no vector is copied.
  if (have_previous) s->previous.swap(s->present);
  solution = s->present.data();
  const int32_t step_before = s->step;
  if (read_stored_step_extra(no_source_values, nullptr) != 1 ||
      read_stored_step(&s->step, &s->time, s->unknowns, s->present.data()) != 1) {
    // Results of no step at all would be taken for a model without field.
    if (!have_previous) no_stored_step();
    return 0;
  }
  if (s->step < 0 || (have_previous && s->step <= step_before))
    fail_runtime_error("file solutions holds step " + std::to_string(s->step) + " after step " +
                       std::to_string(have_previous ? step_before : -1) +
                       "; rerun the solve (SOLVE_EQUATION 1).\n");
  s->have_step = true;
  s->dt = have_previous ? s->time - previous_time : 0.0;
  // dA/dt by the backward difference of the stored steps.
  for (size_t k = 0; k < s->rate.size(); ++k)
    s->rate[k] = have_previous && s->dt != 0.0 ? (s->present[k] - s->previous[k]) / s->dt : 0.0;
  return 1;
}

void close_stored_steps(_STORED_STEPS* s) {
  if (s->open) close_file(solutions_file);
  s->open = false;
  solution = nullptr;
  second_solution = nullptr;
}
