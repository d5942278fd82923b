// The temperature work of a transient run whose conductivities follow
// curves: the conductivity terms of each step's temperatures, the adiabatic
// Joule heating after each step and the "temperature" work file that
// post-processing reads back. Job thread only.
#pragma once

#include <cstdint>

struct _SYSTEM_EQUATION;

// Ends the job (std::logic_error naming the material and what to change)
// when a material follows a conductivity curve in a run whose conductivity
// terms this build does not form per step, or when curves carry heating
// (DENSITY) in a run that does not heat. Nothing without curves.
void refuse_unserved_conductivity_curves();

// Step 0, with the temperatures of INITIAL_TIME set: a run that heats opens
// "temperature" and writes its header and first line (time). A run that
// heats with a table of more than one time point is refused: the table
// would overwrite the heated temperatures at each step.
void start_temperature_run(double time);

// Before the step's right-hand side: the conductivity terms of the
// temperatures of the step into the system's temperature matrix (step
// length dt). Nothing without conductivity curves.
void form_step_conductivity_terms(_SYSTEM_EQUATION* system, double dt);

// After the step's solution, with second_solution holding (x - x_prev) / dt:
// the step's rows of "temperature_check" (the temperatures the step's
// conductivity came from); a run that heats writes the step's line of "temperature" (time) and
// raises each heated element by its Joule heat of the step; other runs keep the temperatures as
// previous.
void end_temperature_step(double time, double dt);

// Closes "temperature" and "temperature_check"; safe when nothing was opened.
void finish_temperature_run();

// 1 when the run heats its conductors: a transient run with curves that
// carry DENSITY and heat capacity.
int32_t run_heats_conductors();
