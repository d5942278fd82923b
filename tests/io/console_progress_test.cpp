// The console program's progress lines: phases with their wall time and
// peak memory, and a solver's lines no more often than once per two seconds.
#include "io/console_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "controller/run_settings.h"

namespace {

int32_t count_of(const std::string& text, const std::string& part) {
  int32_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// However fast a solver iterates, it writes at most one line per two
// seconds of wall time after the phase started; the windowed program
// (batch_mode 0) writes nothing.
TEST(ConsoleProgress, SolverLinesAreRateLimitedAndOnlyInTheConsoleProgram) {
  batch_mode = 0;
  testing::internal::CaptureStdout();
  progress_phase_started("Solve equation");
  for (int32_t k = 0; k < 1000; ++k) progress_solver_iteration(k, 1.0 / (k + 1));
  progress_phase_ended("Solve equation");
  progress_thread_count(3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  batch_mode = 1;
  testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  progress_phase_started("Solve equation");
  for (int32_t k = 0; k < 200000; ++k) progress_solver_iteration(k, 1.0 / (k + 1));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  progress_phase_ended("Solve equation");
  const std::string console = testing::internal::GetCapturedStdout();
  batch_mode = 0;
  EXPECT_EQ(console.rfind("Solve equation started\n", 0), 0u) << console;
  EXPECT_LE(count_of(console, "  iteration "), static_cast<int32_t>(seconds / 2.0)) << console;
  EXPECT_NE(console.find("Solve equation ended: wall "), std::string::npos) << console;
  EXPECT_GT(peak_memory_mb(), 0.0);
}

}  // namespace
