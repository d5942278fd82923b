// The residual history behind the windowed program's residual chart.
#include "io/residual_monitor.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "basic/allocation.h"
#include "controller/gui_bridge.h"
#include "controller/run_settings.h"
#include "io/solver_settings.h"

// Appends log10 values to one shared history and hands it to the chart. The lock covers each
// change and each copy, but is released before the chart is called. chart_initialised decides
// under that lock which value is the first and so opens the chart with a range taken from the
// tolerance.
static _RESIDUAL_HISTORY* history = nullptr;
static bool chart_initialised = false;
static std::mutex history_mutex;

static int32_t chart_decades(double tolerance) {
  // A tolerance of 1e-6 gives -log10(5e-7) = 6.3, cut to 6.
  const double n = -std::log10(tolerance / 2.0);
  // A tolerance that is not positive has no decade count; keep the cast
  // defined.
  if (!(n > INT_MIN && n < INT_MAX)) return 0;
  return static_cast<int32_t>(n);
}

static bool append_residual(float residual) {
  std::lock_guard<std::mutex> lock(history_mutex);
  if (history == nullptr) history = QVX_CALLOC(_RESIDUAL_HISTORY, 1);
  if (history->capacity == 0) {
    history->values = QVX_CALLOC(float, RESIDUAL_HISTORY_CAPACITY);
    history->capacity = RESIDUAL_HISTORY_CAPACITY;
  }
  if (history->count == RESIDUAL_HISTORY_CAPACITY) {
    // The full array moves down by one and count stays 2000, so the new value lands in index 1999.
    std::memmove(history->values, history->values + 1,
                 sizeof(float) * (RESIDUAL_HISTORY_CAPACITY - 1));
  } else {
    history->count += 1;
  }
  history->values[history->count - 1] = std::log10(residual);
  const bool first = !chart_initialised;
  chart_initialised = true;
  return first;
}

int32_t monitor_add_with_tolerance(float residual, double tolerance) {
  if (monitor_enabled == 0) return 0;
  const bool first = append_residual(residual);
  if (first) gui_init_residual_chart(chart_decades(tolerance));
  // Only this thread changes the history, so reading it here needs no lock.
  return gui_update_residual_chart(history->count, history->values);
}

int32_t monitor_add(float residual) {
  if (monitor_enabled == 0) return 0;
  bool first;
  {
    // The lock ends with this block because append_residual takes it again, and a std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(history_mutex);
    first = !chart_initialised;
  }
  return monitor_add_with_tolerance(residual, first ? linear_solver_tolerance() : 0.0);
}

int32_t monitor_copy_history(float* out, int32_t capacity) {
  std::lock_guard<std::mutex> lock(history_mutex);
  if (history == nullptr || capacity <= 0) return 0;
  const int32_t n = history->count < capacity ? history->count : capacity;
  // Skips the older values: with count 2000 and capacity 500 the copy begins at index 1500.
  std::memcpy(out, history->values + (history->count - n), sizeof(float) * n);
  return n;
}

void reset_residual_monitor() {
  std::lock_guard<std::mutex> lock(history_mutex);
  if (history != nullptr) history->count = 0;
  chart_initialised = false;
}
