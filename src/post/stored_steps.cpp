// Forward reading of the stored steps of "solutions".
#include "post/stored_steps.h"

#include "io/files.h"
#include "post/solutions_file.h"
#include "potential/node_potentials.h"
#include "potential/potentials_file.h"

_STORED_STEPS::~_STORED_STEPS() { close_stored_steps(this); }

void open_stored_steps(_STORED_STEPS* s) {
  open_file(solutions_file, "r");
  s->open = true;
  int32_t first = 0;
  no_unknowns_with_sliding = skip_potential_block(solutions_file, &first);
  no_unknowns = first;
  s->unknowns = no_unknowns_with_sliding;
  read_solution_header(solutions_file);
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
  if (read_stored_step_extra(no_source_values, nullptr) != 1 ||
      read_stored_step(&s->step, &s->time, s->unknowns, s->present.data()) != 1)
    return 0;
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
