// The non-symmetric operator of the ILU-preconditioned Krylov solvers: the
// products y += c A x and y += c A^T x, and the preconditioner solves
// z = M^-1 r and z = M^-T r, over real or complex values; products and
// per-thread-block solves on a team of threads.
#pragma once

#include <algorithm>
#include <cstdint>

#include "solver/incomplete_ldu.h"
#include "solver/krylov_team.h"

struct _ILU_OPERATOR {
  int32_t n;
  const int32_t* cols;  // 0-based
  const int32_t* counts;
  const int32_t* rowptr;
  const double* lower;
  const double* upper;
  const double* lower_factor;
  const double* upper_factor;
  const _KRYLOV_TEAM* team;
  bool block_factors;  // factors of the per-thread-block factorisation
  // Complex solves of the factors' diagonal blocks, one per row block of
  // the team, when it has several (never for a method that also needs
  // M^-T).
  bool split_solves = false;
};

// y += c A x (transposed: the roles of the two value arrays exchanged).
template <typename T>
void operator_product_add(const _ILU_OPERATOR& a, const T* x, T* y, double c,
                          bool transposed = false) {
  team_asymmetric_product_add(a.team, a.rowptr, a.counts, a.cols, transposed ? a.upper : a.lower,
                              transposed ? a.lower : a.upper, x, y, c);
}

// z = M^-T r = L^-T U^-T r: forward through U^T (whose rows are the
// mirrored positions, the inverse pivots on the diagonal), then backward
// through the unit L^T. Serial.
template <typename T>
void operator_precondition_transposed(const _ILU_OPERATOR& a, const T* r, T* z) {
  const T* L = reinterpret_cast<const T*>(a.lower_factor);
  const T* U = reinterpret_cast<const T*>(a.upper_factor);
  for (int32_t i = 0; i < a.n; ++i) {
    const int32_t start = a.rowptr[i], d = start + a.counts[i];
    T s = r[i];
    for (int32_t k = start; k < d; ++k) s -= U[k] * z[a.cols[k]];
    z[i] = s * U[d];
  }
  for (int32_t i = a.n - 1; i > 0; --i) {
    const int32_t start = a.rowptr[i], d = start + a.counts[i];
    const T zi = z[i];
    for (int32_t k = start; k < d; ++k) z[a.cols[k]] -= L[k] * zi;
  }
}

// z = M^-1 r.
inline void operator_precondition(const _ILU_OPERATOR& a, const double* r, double* z) {
  if (!a.block_factors) {
    ilu_solve(a.n, a.rowptr, a.cols, a.counts, a.lower_factor, a.upper_factor, r, z);
    return;
  }
  const _ILU_OPERATOR* op = &a;
  const _KRYLOV_TEAM* team = a.team;
#pragma omp parallel num_threads(team->threads)
  {
    const int32_t t = omp_get_thread_num(), team_size = omp_get_num_threads();
    for (int32_t u = t; u < team->threads; u += team_size) {
      const _ROW_BLOCK block = thread_row_block(team->n, team->threads, u);
      inverse_LDU_vector_openmp(op->rowptr, op->cols, op->counts, op->lower_factor,
                                op->upper_factor, r, z, block.first, block.end);
    }
  }
}

inline void operator_precondition(const _ILU_OPERATOR& a, const cplx* r, cplx* z) {
  // Several threads solve the factors' diagonal blocks, one each.
  if (a.split_solves && a.team->threads > 1) {
    team_ldu_solve_blocks(a.team, a.rowptr, a.counts, a.cols, a.lower_factor, a.upper_factor, r, z);
    return;
  }
  ilu_solve_complex(a.n, a.rowptr, a.cols, a.counts, a.lower_factor, a.upper_factor,
                    reinterpret_cast<const double*>(r), reinterpret_cast<double*>(z));
}

// z = M^-1 r on rows [first, end) only, inside a region of the team: the
// block factors (real), or the diagonal block of the factors (complex).
inline void operator_precondition_block(const _ILU_OPERATOR& a, const double* r, double* z,
                                        int32_t first, int32_t end) {
  inverse_LDU_vector_openmp(a.rowptr, a.cols, a.counts, a.lower_factor, a.upper_factor, r, z, first,
                            end);
}
inline void operator_precondition_block(const _ILU_OPERATOR& a, const cplx* r, cplx* z,
                                        int32_t first, int32_t end) {
  ldu_solve_block(a.rowptr, a.counts, a.cols, a.lower_factor, a.upper_factor, r, z, first, end);
}

template <typename T>
void copy_vector(int32_t n, const T* from, T* to) {
  std::copy(from, from + n, to);
}
