// The spectrum helpers of the FFT post: one-sided amplitudes of known
// series for even and odd point counts, the chunk rule of the work buffers
// and the order filter of an ORDERS list.
#include "post/fft_post.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "basic/allocation.h"
#include "basic/fft.h"
#include "io/post_settings.h"

namespace {

// x_j = c + a cos(2 pi j / n + theta) over the length T: A_0 = c, A_1 =
// a e^(i theta), nothing else; the frequency axis steps by 1 / T; an odd
// count leaves the last value 0.
TEST(FftPostTest, SpectrumHoldsTheMeanAndTheHarmonicAmplitudes) {
  const struct {
    int32_t n;
    double c, a, theta;
  } cases[] = {{4, 0.0, 1.0, 0.0},  {5, 0.0, 1.0, 0.0},  {8, 2.5, 0.0, 0.0},
               {8, -1.0, 3.0, 0.7}, {7, 0.5, 2.0, -1.1}, {12, 0.0, 1.5, M_PI / 4}};
  const double T = 0.02;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    ASSERT_EQ(alloc_fft_buffers(c.n), 0);
    std::vector<double> x(static_cast<size_t>(c.n));
    for (int32_t j = 0; j < c.n; ++j) x[j] = c.c + c.a * std::cos(2 * M_PI * j / c.n + c.theta);
    std::copy(x.begin(), x.end(), fft_buffers.series);
    EXPECT_NEAR(series_spectrum(c.n, T), c.c, 1e-13);
    const double* A = fft_buffers.spectrum;
    EXPECT_NEAR(A[1], 0.0, 1e-13);
    EXPECT_NEAR(A[2], c.a * std::cos(c.theta), 1e-13);
    EXPECT_NEAR(A[3], c.a * std::sin(c.theta), 1e-13);
    for (int32_t k = 2; k < c.n / 2; ++k) {
      EXPECT_NEAR(A[2 * k], 0.0, 1e-13) << k;
      EXPECT_NEAR(A[2 * k + 1], 0.0, 1e-13) << k;
    }
    if (c.n % 2 == 1) {
      EXPECT_EQ(A[c.n - 1], 0.0);
    }
    for (int32_t k = 0; k < c.n / 2; ++k) EXPECT_NEAR(fft_buffers.frequencies[k], k / T, 1e-9);
    free_fft_buffers();
  }
  EXPECT_EQ(fft_work, nullptr);
  EXPECT_EQ(fft_buffers.series, nullptr);
}

TEST(FftPostTest, ChunkRowsKeepTheBufferWithin2To26Values) {
  const struct {
    int32_t rows;
    int64_t length;
    int32_t want_rows;
    int64_t want_size;
  } cases[] = {{1000, 64, 1000, 64000},
               {1 << 20, 128, 1 << 19, int64_t{1} << 26},
               {3, int64_t{1} << 25, 1, int64_t{1} << 25},
               {5, int64_t{1} << 27, 2, int64_t{1} << 28}};  // no row fits: two all the same
  for (const auto& c : cases) {
    int32_t rows = 0;
    EXPECT_EQ(fft_chunk_rows(c.rows, c.length, &rows), c.want_size) << c.rows;
    EXPECT_EQ(rows, c.want_rows) << c.rows;
  }
}

// ORDERS {1, 3}: orders 1 and 3 only, the list walked in its order; no list
// passes every order.
TEST(FftPostTest, OrderFilterWalksTheOrdersList) {
  int32_t next = 0;
  for (int32_t k = 0; k < 5; ++k) EXPECT_TRUE(fft_order_selected(k, &next));
  fft_output = QVX_CALLOC(_FFT_OUTPUT, 1);
  fft_output->order_count = 2;
  fft_output->orders = double_calloc(2, __FILE__, __LINE__);
  fft_output->orders[0] = 1;
  fft_output->orders[1] = 3;
  next = 0;
  std::vector<int32_t> taken;
  for (int32_t k = 0; k < 5; ++k)
    if (fft_order_selected(k, &next)) taken.push_back(k);
  EXPECT_EQ(taken, (std::vector<int32_t>{1, 3}));
  free_and_null(&fft_output->orders);
  free_and_null(&fft_output);
}

}  // namespace
