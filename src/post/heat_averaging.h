// The averages over a period of stored steps (AVERAGE of
// "10_2_Output_Files"): in place of the per-step listing of a static or
// transient run, the Joule heat per material, the Joule losses of the
// conductor sources and the magnetic energy per material, each the mean
// over the stored steps of an averaging interval, and the iron loss of the
// interval's field (the sum of the losses of its harmonics).
//
// The intervals come from the first output step set {INITIAL_STEP,
// LAST_STEP, STEP_INTERVAL = P}: interval k takes the stored steps
// INITIAL_STEP + kP onwards, P of them with AVERAGE 1 (one period) or the
// first P/2 (at least one) with AVERAGE -1 (the first half), for every
// k >= 0 whose last step is at most LAST_STEP; the first interval is always
// taken. Every stored step of an interval weighs the same (the steps of a
// period share one length); a step's time derivative is the backward
// difference to the step before it, whatever TIME_DIFF, so that the
// differences of an interval span it whole; a step whose predecessor
// "solutions" does not hold (RESTART_FILE_OPTION 1) ends the job.
//
// Job thread only; the element passes fork their own OpenMP teams.
#pragma once

#include <cstdint>

struct _AVERAGING_INTERVALS {
  int32_t first_step;  // INITIAL_STEP of the first set
  int32_t period;      // P, the steps from one interval's start to the next
  int32_t length;      // steps averaged per interval
  int32_t count;       // intervals, at least 1
};

// The intervals of the first output step set under AVERAGE (1 or -1).
// Needs at least one output step set.
_AVERAGING_INTERVALS averaging_intervals(int32_t average);

// Whether the averages take the iron loss (listed or in a result file):
// its harmonics hold only over a period of the field.
bool averaged_iron_loss_selected();

// Index of the interval that holds step, or -1.
int32_t averaging_interval_of(const _AVERAGING_INTERVALS& intervals, int32_t step);

// Reads "solutions" forward and, at the end of every interval, lists under
// a banner naming its first and last step and its length in seconds the
// averages of the selected quantities: Q_AVERAGE or HEAT (the Joule-heat
// table),
// the conductor sources' Joule losses (unless the analysis is thermal) and
// MAGNETIC_ENERGY (the energy table), IRON_LOSS 1 (the iron-loss table and,
// with the IRON_LOSS post file, its record: step OUTPUT_STEP_NO + the
// interval's last step, time the interval's length), and adds the interval
// to the result document; with the HEAT post file, the HEAT record of the
// interval's mean heat per element, the conductor sources' included (same
// step and time as the iron-loss record). An interval that "solutions" ends
// inside is not listed; the listing says which step could not be read.
// Quantities whose pieces this build lacks (hysteresis and magnet states,
// other iron-loss types, electric energies) end the job naming them. The
// interval's vectors are kept for the iron loss (steps x unknowns values).
void heat_averaging();
