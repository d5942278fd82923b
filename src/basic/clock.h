// Wall-clock stopwatches and the phase lap timer. Every time is whole
// seconds from the C library's time(), as a double; the second value of
// every pair ("stime") is always 0.
#pragma once

#include <cstdint>

struct _CLOCK {
  double start;           // time of the last start
  double second_start;    // always 0
  double elapsed;         // seconds accumulated over start/stop intervals
  double second_elapsed;  // always 0
  double created;         // time at creation
  double spare;
  int32_t stops;          // number of stops
  int32_t running;        // 1 between a start and the next stop
};

// A zero-filled clock with created = now. Release with free_and_null.
_CLOCK* create_clock();

// start = now. A second start without a stop counts from the second start.
void clock_start(_CLOCK* clock);

// elapsed += now - start. A stop without a running start adds nothing.
void clock_stop(_CLOCK* clock);

double clock_elapsed(const _CLOCK* clock);

// utime = now - previous lap (the epoch seconds on the first lap of a run);
// stime = 0.
void lap_time(double* utime, double* stime);

// Forgets the previous lap, so the next lap_time starts a new run's laps.
void reset_lap_time();

// The local time of now as asctime writes it: 24 characters and a line end.
// The buffer holds at least 26 characters.
void date_string(char* buffer);

// The wall clock in whole seconds, as every clock here reads it.
double wall_seconds();
