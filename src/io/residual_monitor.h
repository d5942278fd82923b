// Residual monitor: the sliding history of the last 2,000 solver residuals
// (as decimal logarithms) that the windowed program's residual chart shows.
//
// The job thread appends; the window's interface thread reads. The history
// is guarded by a lock: the interface thread takes a consistent copy with
// monitor_copy_history and never reads the array while the job thread may
// shift it. The array itself is allocated once and never moved or freed.
#pragma once

#include <cstdint>

constexpr int32_t RESIDUAL_HISTORY_CAPACITY = 2000;

struct _RESIDUAL_HISTORY {
  int32_t count;     // values held, 0 .. 2,000
  int32_t capacity;  // 2,000 once the value array exists
  float* values;     // log10 of the residuals, oldest first
};

// Appends log10(residual) (single precision: 0 gives -inf, a negative value
// NaN) when monitor_enabled is set; at 2,000 values the oldest is dropped.
// The first value of the process switches the chart on with the range of
// -n .. 0 decades, n = -log10(tolerance / 2) truncated, tolerance being the
// linear solver's ICCG_CONV; then the chart gets the history. Returns 0 when
// the monitor is off, else the chart's update result. Job thread only; an
// allocation failure ends the job (runtime error).
int32_t monitor_add(float residual);

// monitor_add with the tolerance given instead of read from the linear
// solver settings.
int32_t monitor_add_with_tolerance(float residual, double tolerance);

// Copies the newest min(count, capacity) values, oldest first, into out and
// returns how many were copied; a consistent snapshot, safe from any thread.
int32_t monitor_copy_history(float* out, int32_t capacity);

// Empties the history and lets the next value switch the chart on again;
// the value array is kept (a chart may still hold its address).
void reset_residual_monitor();
