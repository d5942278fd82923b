// The console program's progress lines on standard output.
#include "io/console_progress.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "controller/run_settings.h"

// A solver writes at most one line per this many seconds: a long solve shows
// it is alive without burying the phase lines.
static constexpr double kSolverLineInterval = 2.0;

static std::chrono::steady_clock::time_point phase_start;
static std::chrono::steady_clock::time_point last_line;

static bool progress_on() { return batch_mode == 1; }

// Standard output is a file or pipe more often than a terminal: each line is
// flushed so that whoever watches the job sees it when it happens.
static void progress_line_written() {
  std::fflush(stdout);
  last_line = std::chrono::steady_clock::now();
}

double peak_memory_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void progress_phase_started(const char* phase) {
  if (!progress_on()) return;
  std::printf("%s started\n", phase);
  progress_line_written();
  phase_start = last_line;
}

void progress_phase_ended(const char* phase) {
  if (!progress_on()) return;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - phase_start).count();
  std::printf("%s ended: wall %.2f s, peak memory %.1f MB\n", phase, wall, peak_memory_mb());
  progress_line_written();
}

void progress_thread_count(int32_t threads) {
  if (!progress_on()) return;
  std::printf("Threads: %d\n", threads);
  progress_line_written();
}

void progress_solver_iteration(int32_t iteration, double residual) {
  if (!progress_on()) return;
  const auto now = std::chrono::steady_clock::now();
  if (std::chrono::duration<double>(now - last_line).count() < kSolverLineInterval) return;
  std::printf("  iteration %d  residual %.5e\n", iteration, residual);
  progress_line_written();
}
