// Chirp-z (Bluestein) transform of any length: the DFT of N points as a
// circular convolution of length L, a power of two, done by the radix-2 FFT.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "basic/failure.h"
#include "basic/fft.h"
#include "io/files.h"

static double* new_block(int32_t doubles) {
  return static_cast<double*>(std::calloc(static_cast<size_t>(doubles), sizeof(double)));
}

static void free_chirp_arrays(_FFT_PLAN* plan) {
  std::free(plan->chirp);
  std::free(plan->kernel);
  std::free(plan->work);
  plan->chirp = nullptr;
  plan->kernel = nullptr;
  plan->work = nullptr;
  plan->step_no = 0;
  plan->outputs = 0;
  plan->fft_length = 0;
}

// (k^2 mod 2N) pi / N for k = 0, 1, ...: k^2 is carried modulo 2N so that
// the angle stays small and exact however large k^2 would be.
struct _CHIRP_ANGLE {
  int64_t square_mod;  // k^2 mod 2N
  int64_t k;
  int64_t modulus;  // 2N
};

static void next_chirp_angle(_CHIRP_ANGLE* a) {
  a->k += 1;
  a->square_mod = (a->square_mod + 2 * a->k - 1) % a->modulus;
}

int32_t setup_chirp_z(int32_t step_no, int32_t fft_points) {
  QVX_CHECK(fft_work != nullptr);
  const int32_t n = step_no;
  const int32_t m = (fft_points >= 2 && fft_points <= n) ? fft_points : n;
  if (n < 2) return 1;
  int32_t length = 4;
  while (length < n + m) length *= 2;
  if (check_file != nullptr && check_file->stream != nullptr)
    std::fprintf(check_file->stream, "step_no=%d, calculate_no=%d\n", n, length);

  _FFT_PLAN* plan = fft_work;
  free_chirp_arrays(plan);
  if (fft_init(plan, length) != 0) return 2;
  plan->step_no = n;
  plan->outputs = m;
  plan->fft_length = length;
  plan->chirp = new_block(2 * n);
  plan->kernel = new_block(2 * length);
  plan->work = new_block(2 * length);
  if (plan->chirp == nullptr || plan->kernel == nullptr || plan->work == nullptr) {
    free_chirp_arrays(plan);
    fft_free(plan);
    return 2;
  }

  // w_k = exp(-i pi k^2 / N)
  _CHIRP_ANGLE angle = {0, 0, 2 * static_cast<int64_t>(n)};
  for (int32_t k = 0; k < n; ++k) {
    const double a = static_cast<double>(angle.square_mod) * M_PI / n;
    plan->chirp[2 * k] = std::cos(a);
    plan->chirp[2 * k + 1] = -std::sin(a);
    next_chirp_angle(&angle);
  }
  // b_j = L conj(w_j) at j = 0 .. M-1 and at L - j for j = 1 .. N-1; the
  // factor L cancels the 1/L of the forward transform.
  for (int32_t j = 0; j < n; ++j) {
    const double re = length * plan->chirp[2 * j];
    const double im = -length * plan->chirp[2 * j + 1];
    if (j < m) {
      plan->kernel[2 * j] = re;
      plan->kernel[2 * j + 1] = im;
    }
    if (j >= 1) {
      plan->kernel[2 * (length - j)] = re;
      plan->kernel[2 * (length - j) + 1] = im;
    }
  }
  fft_transform(plan, 0, plan->kernel);
  return 0;
}

// X_m = sum_n x_n exp(-2 pi i n m / N) = w_m sum_n (x_n w_n) conj(w_{m-n}),
// since n m = (n^2 + m^2 - (m-n)^2) / 2. The sum is the circular convolution
// with the kernel b, done as two transforms of length L. The reverse
// direction is taken as conj(forward(conj x)) rather than by conjugating the
// kernel transform: the kernel is symmetric (b_j = b_{L-j}) only when M = N,
// so the conjugated kernel would be wrong whenever fewer outputs are asked.
void chirp_z_transform(int32_t flag, double* values) {
  const _FFT_PLAN* plan = fft_work;
  QVX_CHECK(plan != nullptr && plan->step_no >= 2);
  const int32_t n = plan->step_no;
  const int32_t m = plan->outputs;
  const int32_t length = plan->fft_length;
  const double conj_in = flag == 0 ? 1.0 : -1.0;
  const double* w = plan->chirp;
  double* work = plan->work;

  // work_k = x_k w_k (with x conjugated for the reverse direction)
  for (int32_t k = 0; k < n; ++k) {
    const double xr = values[2 * k];
    const double xi = conj_in * values[2 * k + 1];
    work[2 * k] = xr * w[2 * k] - xi * w[2 * k + 1];
    work[2 * k + 1] = xr * w[2 * k + 1] + xi * w[2 * k];
  }
  for (int32_t k = 2 * n; k < 2 * length; ++k) work[k] = 0.0;

  fft_transform(plan, 0, work);
  const double* b = plan->kernel;
  for (int32_t k = 0; k < length; ++k) {
    const double re = work[2 * k] * b[2 * k] - work[2 * k + 1] * b[2 * k + 1];
    const double im = work[2 * k] * b[2 * k + 1] + work[2 * k + 1] * b[2 * k];
    work[2 * k] = re;
    work[2 * k + 1] = im;
  }
  fft_transform(plan, 1, work);

  const double scale = flag == 0 ? 1.0 / n : 1.0;
  for (int32_t k = 0; k < m; ++k) {
    const double re = work[2 * k] * w[2 * k] - work[2 * k + 1] * w[2 * k + 1];
    const double im = work[2 * k] * w[2 * k + 1] + work[2 * k + 1] * w[2 * k];
    values[2 * k] = scale * re;
    values[2 * k + 1] = scale * conj_in * im;
  }
}

void free_chirp_z() {
  if (fft_work == nullptr) return;
  free_chirp_arrays(fft_work);
  fft_free(fft_work);
}
