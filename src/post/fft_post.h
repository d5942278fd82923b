// The FFT post pass of static and transient runs (POST_FFT of
// "10_2_Output_Files"): the stored steps of a window are transformed into
// harmonic orders, and each order is post-processed over its output phases
// like an AC solution at the order's frequency. FFT_TYPE -1 transforms the
// forces of the window's steps (J x B and nodal forces) instead of the
// field; with AVERAGE on it writes one amplitude record per order instead
// of the phases.
//
// The window is the first output step set: from the first stored step at or
// after INITIAL_STEP, nFFT = STEP_INTERVAL consecutive stored steps, none
// beyond LAST_STEP. Of a series x_0 .. x_(n-1) over the window length T
// (the sum of the step widths, n dt for equal steps) the spectrum holds the
// one-sided amplitudes A_0 = X_0 (the mean) and A_k = 2 X_k, k = 1 ..
// n/2 - 1, X_k = (1/n) sum_j x_j e^(-2 pi i j k / n), so that
// x(t) ~ sum_k Re(A_k e^(i 2 pi k t / T)); order k has the frequency k / T.
//
// Job thread only. The work files "solutions_fft", "solutions_force" and
// "solutions_force_fft" are written and read back within the pass.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

// The job's FFT buffers for `points` samples, with the chirp-z plan
// (fft_work) beside them.
struct _FFT_BUFFERS {
  double* series;        // points values: the real series to transform
  double* spectrum;      // points values: points/2 (re, im) pairs; odd points: last 0
  double* frequencies;   // points/2 values: k / T
  double* complex_work;  // 2 points values
  int32_t points;
};
extern _FFT_BUFFERS fft_buffers;

// Allocates the buffers and the plan for n points; returns the result of
// setup_chirp_z(n, n) (0 ok). Buffers of an earlier call are freed first.
int32_t alloc_fft_buffers(int32_t n);
// Frees the chirp-z tables, the plan record and the buffers.
void free_fft_buffers();

// The spectrum of fft_buffers.series (n points over the length T) into
// fft_buffers.spectrum and .frequencies; returns Re A_0.
double series_spectrum(int32_t n, double T);
// Copies n values into the series buffer, transforms them and appends the
// spectrum (n float64) to file.
void write_spectrum(_BLOCKED_FILE* file, const double* series, int32_t n, double T);

// The rows of row_length values a work buffer of at most 2^26 values takes:
// rows halved until they fit, 2 when none does (the buffer then holds 2
// rows). Returns the buffer length in values.
int64_t fft_chunk_rows(int32_t rows, int64_t row_length, int32_t* rows_out);

// The 1-based order filter: true when order k is output, consuming the next
// value of the ORDERS list when it names k (state: the list position).
bool fft_order_selected(int32_t k, int32_t* next_listed);

// The FFT post pass (after setup_result_calculation, before
// close_result_files). A window that "solutions" does not hold whole ends
// the job (std::logic_error naming the step); what the pass does not build
// (the field's averaged outputs, the records of single-file formats) is
// refused when the input is read.
void transient_output_fft_control();
