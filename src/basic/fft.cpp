// Radix-2 decimation-in-time FFT over a precomputed sine table and
// bit-reversal table.
#include "basic/fft.h"

#include <cmath>
#include <cstdlib>
#include <utility>

_FFT_PLAN* fft_work = nullptr;

static bool is_power_of_two_from_4(int32_t n) { return n >= 4 && (n & (n - 1)) == 0; }

void fft_free(_FFT_PLAN* plan) {
  std::free(plan->bit_reversal);
  std::free(plan->sine);
  plan->bit_reversal = nullptr;
  plan->sine = nullptr;
  plan->n = 0;
}

int32_t fft_init(_FFT_PLAN* plan, int32_t n) {
  if (!is_power_of_two_from_4(n)) return 1;
  fft_free(plan);
  plan->bit_reversal = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * n));
  plan->sine = static_cast<double*>(std::malloc(sizeof(double) * (3 * (n / 4))));
  if (plan->bit_reversal == nullptr || plan->sine == nullptr) {
    fft_free(plan);
    return 2;
  }
  plan->n = n;

  // Only the first octant is evaluated; the rest of the quarter-and-a-half
  // wave follows from sin(pi/2 - a) = cos(a), sin(pi - a) = sin(a) and
  // sin(pi + a) = -sin(a), so every entry carries one rounding only.
  double* table = plan->sine;
  const int32_t quarter = n / 4;
  const double step = 2.0 * M_PI / n;
  for (int32_t k = 0; k <= n / 8; ++k) {
    table[k] = std::sin(step * k);
    table[quarter - k] = std::cos(step * k);
  }
  for (int32_t k = 0; k < quarter; ++k) {
    table[n / 2 - k] = table[k];
    if (n / 2 + k < 3 * quarter) table[n / 2 + k] = -table[k];
  }

  // Reversed binary increment: clear the leading set bits from n/2 down,
  // then set the first clear one.
  int32_t r = 0;
  plan->bit_reversal[0] = 0;
  for (int32_t i = 1; i < n; ++i) {
    int32_t bit = n / 2;
    while (r & bit) {
      r ^= bit;
      bit >>= 1;
    }
    r |= bit;
    plan->bit_reversal[i] = r;
  }
  return 0;
}

void fft_transform(const _FFT_PLAN* plan, int32_t flag, double* data) {
  const int32_t n = plan->n;
  if (n < 1) return;
  const int32_t* reversal = plan->bit_reversal;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r = reversal[i];
    if (i < r) {
      std::swap(data[2 * i], data[2 * r]);
      std::swap(data[2 * i + 1], data[2 * r + 1]);
    }
  }

  const double* table = plan->sine;
  const int32_t quarter = n / 4;
  const double sign = flag == 0 ? 1.0 : -1.0;
  // Blocks outermost keep the data access contiguous; the order of the
  // butterflies does not change any result.
  for (int32_t k = 1; k < n; k *= 2) {
    const int32_t stride = n / (2 * k);
    for (int32_t block = 0; block < n; block += 2 * k) {
      for (int32_t j = 0; j < k; ++j) {
        const int32_t h = j * stride;
        const double c = table[h + quarter];
        const double s = sign * table[h];
        // d = t exp(-+ i 2 pi h / n); butterfly (u, t) -> (u + d, u - d)
        double* u = data + 2 * (block + j);
        double* t = u + 2 * k;
        const double dre = c * t[0] + s * t[1];
        const double dim = c * t[1] - s * t[0];
        t[0] = u[0] - dre;
        t[1] = u[1] - dim;
        u[0] += dre;
        u[1] += dim;
      }
    }
  }
  if (flag == 0) {
    const double scale = 1.0 / n;
    for (int32_t i = 0; i < 2 * n; ++i) data[i] *= scale;
  }
}
