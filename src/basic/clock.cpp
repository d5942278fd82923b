// Stopwatches, phase laps and run dates.
#include "basic/clock.h"

#include <cstring>
#include <ctime>

#include "basic/allocation.h"

// Measures time as differences of time() readings, kept per _CLOCK record or in one process-wide
// lap mark. lap_time moves that mark at each call, so callers in different places share one
// sequence of laps.
static double last_lap_time = 0.0;

double wall_seconds() { return static_cast<double>(std::time(nullptr)); }

_CLOCK* create_clock() {
  _CLOCK* clock = QVX_CALLOC(_CLOCK, 1);
  clock->created = wall_seconds();
  return clock;
}

void clock_start(_CLOCK* clock) {
  clock->start = wall_seconds();
  clock->second_start = 0.0;
  clock->running = 1;
}

void clock_stop(_CLOCK* clock) {
  // Without this test a repeated stop would add the same interval again.
  if (!clock->running) return;
  clock->elapsed += wall_seconds() - clock->start;
  clock->second_elapsed += 0.0 - clock->second_start;
  clock->stops += 1;
  clock->running = 0;
}

double clock_elapsed(const _CLOCK* clock) { return clock->elapsed; }

void lap_time(double* utime, double* stime) {
  // One reading ends this lap and starts the next, so no time falls between them.
  const double now = wall_seconds();
  *utime = now - last_lap_time;
  *stime = 0.0;
  last_lap_time = now;
}

void reset_lap_time() { last_lap_time = 0.0; }

void date_string(char* buffer) {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[64];
  asctime_r(&local, text);
  // asctime's form is fixed: 24 characters and the line end.
  std::memcpy(buffer, text, 25);
  buffer[25] = '\0';
}
