// Discrete Fourier transforms on interleaved complex arrays (element k is
// {re, im} at doubles 2k and 2k+1): a radix-2 FFT over precomputed tables, a
// chirp-z (Bluestein) transform of any length built on it, and a radix-4
// complex DFT with caller-owned tables.
#pragma once

#include <cstdint>

struct _FFT_PLAN {
  int32_t n;              // radix-2 length (power of two, >= 4); 0 when not set up
  int32_t* bit_reversal;  // n entries: bit-reversed index of every position
  double* sine;           // 3n/4 entries: sin(2 pi k / n); entry k + n/4 is cos
  int32_t step_no;        // chirp-z input length N
  int32_t outputs;        // chirp-z output count M
  int32_t fft_length;     // L, the radix-2 length the chirp-z transform uses
  double* chirp;          // N complex values w_k = exp(-i pi k^2 / N)
  double* kernel;         // L complex values: forward transform of the kernel
  double* work;           // L complex scratch values
};

// The run's one plan record. Its owner (the FFT post-processing) allocates it
// zero-filled before setup_chirp_z and releases it after free_chirp_z; null
// otherwise. The tables inside are plain heap blocks owned by the record.
extern _FFT_PLAN* fft_work;

// Builds the radix-2 tables of length n. Returns 0 on success; 1 when n is
// not a power of two of at least 4 (the plan is left as it was); 2 when a
// table cannot be allocated (tables freed, n = 0). Tables of an earlier set-up
// are released first.
int32_t fft_init(_FFT_PLAN* plan, int32_t n);

// Frees the radix-2 tables and sets n = 0. The record stays.
void fft_free(_FFT_PLAN* plan);

// In place over plan->n complex values. flag 0: X_k = (1/n) sum_j x_j
// exp(-2 pi i j k / n); any other flag: X_k = sum_j x_j exp(+2 pi i j k / n),
// unscaled; the two are inverse to each other. Nothing happens while n < 1.
void fft_transform(const _FFT_PLAN* plan, int32_t flag, double* data);

// Prepares the chirp-z transform of step_no points on fft_work (which must
// exist): M = fft_points when 2 <= fft_points <= step_no, else step_no, and
// L = the smallest power of two >= N + M. Prints "step_no=N, calculate_no=L"
// to the check listing. Returns 0 on success; 1 when step_no < 2 (nothing
// printed, nothing changed); 2 when an allocation fails (everything of the
// set-up freed, counts cleared). Failures are reported by the code alone.
int32_t setup_chirp_z(int32_t step_no, int32_t fft_points);

// In place: the first M of the N complex values are replaced by DFT values
// m = 0 .. M-1; flag 0 gives X_m = (1/N) sum_n x_n exp(-2 pi i n m / N), any
// other flag X_m = sum_n x_n exp(+2 pi i n m / N), unscaled. Values M .. N-1
// are left as they were. Needs a successful setup_chirp_z.
void chirp_z_transform(int32_t flag, double* values);

// Frees the chirp, kernel and work arrays, clears N, M and L, then fft_free.
// The record of fft_work stays; a null fft_work is accepted.
void free_chirp_z();

// Complex DFT of n = n2 / 2 values in a (n a power of two), in place and
// unscaled: sign >= 0 gives X_k = sum_j x_j exp(+2 pi i j k / n), sign < 0
// gives exp(-2 pi i j k / n). ip (at least 2 + sqrt(n) ints) and w (at least
// n / 2 doubles, the cos/sin table) belong to the caller; the table is
// rebuilt whenever ip[0] * 4 < n2, so ip[0] = 0 forces a rebuild, and a table
// built for a larger size serves every smaller one.
void complex_dft(int32_t n2, int32_t sign, double* a, int32_t* ip, double* w);
