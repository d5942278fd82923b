// Right-preconditioned Bi-CGSTAB for non-symmetric systems (internal solver
// code 6) with the incomplete LDU factors as preconditioner: real serial,
// real over per-thread row blocks (block-diagonal factors), and complex.
//
// Arguments (the dispatcher's ILU solver form): n unknowns, the entry count,
// the 0-based pattern (columns, off-diagonal counts, row starts), the lower
// and upper value arrays of A, the lower and upper factor arrays, x (start
// vector on entry, the iterate with the lowest residual on exit), b (read
// only), the system's solver work (7 vectors of n values; complex: pairs)
// and the settings, which receive the results (initial and final residual,
// iteration of the returned iterate, status 1 / 0 / -1, the run's total).
#pragma once

#include <cstdint>

#include "io/solver_settings.h"

void ilubcgstab_real(int32_t n, int32_t entries, const int32_t* cols, const int32_t* counts,
                     const int32_t* rowptr, const double* lower, const double* upper,
                     const double* lower_factor, const double* upper_factor, double* x,
                     const double* b, double* work, _CG_ITERATION* settings);
// The same on parallel_threads threads; the factors are those of the
// per-thread-block factorisation, solved block by block.
void ILUBCGSTAB_real_openmp(int32_t n, int32_t entries, const int32_t* cols, const int32_t* counts,
                            const int32_t* rowptr, const double* lower, const double* upper,
                            const double* lower_factor, const double* upper_factor, double* x,
                            const double* b, double* work, _CG_ITERATION* settings);
// Complex values and vectors (interleaved pairs); on krylov_threads()
// threads the kernels and the preconditioner run over factor_block_count(n)
// row blocks, the solve restricted to the factors' diagonal blocks, so the
// iterations do not depend on the thread count (one thread solves the whole
// factors). The solve converges only when the true residual b - A x meets
// the tolerance.
void ilubcgstab_complex(int32_t n, int32_t entries, const int32_t* cols, const int32_t* counts,
                        const int32_t* rowptr, const double* lower, const double* upper,
                        const double* lower_factor, const double* upper_factor, double* x,
                        const double* b, double* work, _CG_ITERATION* settings);
