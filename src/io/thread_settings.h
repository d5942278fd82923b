// Thread counts of the solver's parallel regions, fixed once per job from
// PARALLEL_NO of block 4 (or, without it, OMP_NUM_THREADS) and the processor
// count of the machine.
#pragma once

#include <cstdint>

// T: omp_set_num_threads before the flux-density integration and the
// meshed-coil and external-magnetization kernels.
extern int32_t processor_count;
// T: the thread count of the nonlinear assembly and residual, the incomplete
// factorisations, block ICCG, ILU-BiCGSTAB and the transient set-up.
extern int32_t parallel_threads;
// T: row blocks of the parallel factorisations and Gauss-Seidel sweeps.
extern int32_t parallel_blocks;
// T: the time-periodic correction assembles in parallel from 2 on.
extern int32_t tp_parallel_threads;
// 1 when T is 2 or more.
extern int32_t parallel_on;
// 1 (from 2 threads on): the block ICCG and the complex ICCG solvers factor
// over a block count fixed by the size of the system
// (heads_factor_block_count), so every thread count from 2 on gives the same
// iterates bit for bit; 0 (one thread): the serial factor, 1.1 to 1.5 times
// as fast there as the blocks (the block product and the heads' sweeps cost
// more than the serial ones). Tests set 0 on several threads for one block
// per thread.
extern int32_t factor_blocks_by_size;
// Set by the transient time step around its nonlinear iteration; 0 otherwise.
extern int32_t parallel_state;
// 1 (PARALLEL_OPTION 1): memory priority, serial nonlinear assembly.
extern int32_t parallel_priority_memory;

// The solves made while it lives run on the job's threads, as a time step's
// do (parallel_state 1); the state it found comes back when it ends, on a
// failure too. For the auxiliary solves outside a step (the regularization
// and conduction potentials of the sources).
struct _PARALLEL_SOLVE_SCOPE {
  int32_t saved;
  _PARALLEL_SOLVE_SCOPE() : saved(parallel_state) { parallel_state = 1; }
  ~_PARALLEL_SOLVE_SCOPE() { parallel_state = saved; }
  _PARALLEL_SOLVE_SCOPE(const _PARALLEL_SOLVE_SCOPE&) = delete;
  _PARALLEL_SOLVE_SCOPE& operator=(const _PARALLEL_SOLVE_SCOPE&) = delete;
};

// The thread count T for PARALLEL_NO on a machine of processors (at least
// 1): -1 all processors, 2 or more that many but at most the processors,
// anything else one thread.
int32_t thread_count_for(int32_t parallel_no, int32_t processors);

// The thread count a job without PARALLEL_NO asks for, from the text of the
// OpenMP runtime's OMP_NUM_THREADS (null when it is not set): its leading
// whole number when that is 1 or more (a list "4,2" asks for 4, its outer
// level), else 1. The processor cap is thread_count_for's.
int32_t thread_request_of(const char* omp_num_threads);

// thread_request_of the process's OMP_NUM_THREADS.
int32_t thread_request_of_environment();

// Sets the settings above for PARALLEL_NO and PARALLEL_OPTION on a machine
// of processors; parallel_state 0.
void set_thread_settings(int32_t parallel_no, int32_t parallel_option, int32_t processors);

// Restores the start state: one thread, parallel off, speed priority.
void free_thread_settings();
