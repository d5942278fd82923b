// Progress of a job on the console program's standard output: each phase as
// it starts and ends, the thread count, and a running solver's iteration and
// residual at most once per two seconds. Only the console program (batch
// mode) writes them; the listings, "stderr" and the exit code never see them.
#pragma once

#include <cstdint>

// The process's peak resident memory so far, in MB (getrusage ru_maxrss).
double peak_memory_mb();

// "<phase> started" and the phase's wall clock starts.
void progress_phase_started(const char* phase);

// "<phase> ended: wall <s> s, peak memory <MB> MB", the wall time counted
// from the last progress_phase_started.
void progress_phase_ended(const char* phase);

// "Threads: <threads>": the thread count the job runs on.
void progress_thread_count(int32_t threads);

// Called by a solver at each iteration: one clock read, and a line
// "  iteration <k>  residual <r>" only when two seconds have passed since the
// previous progress line.
void progress_solver_iteration(int32_t iteration, double residual);
