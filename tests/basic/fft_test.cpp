/*
 * Checks three discrete Fourier transforms against a slow direct sum: a planned power-of-two
 * transform, a chirp-z transform for other lengths, and one that keeps its tables in caller
 * arrays. Signals are interleaved real and imaginary parts, so n complex values take 2n doubles.
 * In the first two, flag 0 is forward with a factor 1/n and flag 1 is reverse without it;
 * complex_dft takes the sign itself and does not scale. The chirp-z functions work on the plan
 * that the global fft_work points to, so it must be set before they are called.
 */
#include "basic/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/job_fixture.h"

namespace {

// Direct DFT in long double: sign -1 forward, +1 reverse, optional 1/n.
std::vector<double> direct_dft(const std::vector<double>& x, int sign, bool scaled) {
  const size_t n = x.size() / 2;
  std::vector<double> out(2 * n);
  for (size_t k = 0; k < n; ++k) {
    long double re = 0, im = 0;
    for (size_t j = 0; j < n; ++j) {
      // Reducing j * k modulo n keeps the angle within one turn, where sine and cosine lose less
      // accuracy; whole turns do not change the value.
      const long double a = sign * 2.0L * M_PI * static_cast<long double>((j * k) % n) / n;
      re += x[2 * j] * std::cos(a) - x[2 * j + 1] * std::sin(a);
      im += x[2 * j] * std::sin(a) + x[2 * j + 1] * std::cos(a);
    }
    const long double f = scaled ? 1.0L / n : 1.0L;
    out[2 * k] = static_cast<double>(re * f);
    out[2 * k + 1] = static_cast<double>(im * f);
  }
  return out;
}

std::vector<double> random_signal(size_t n, unsigned seed) {
  // A fixed seed gives the same signal on each run, so a failure can be repeated.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> x(2 * n);
  for (double& v : x) v = uniform(generator);
  return x;
}

// Largest difference over the first `count` complex values, relative to the
// largest magnitude of the reference.
double relative_error(const std::vector<double>& got, const std::vector<double>& want,
                      size_t count) {
  double error = 0, scale = 0;
  for (size_t i = 0; i < 2 * count; ++i) {
    error = std::max(error, std::abs(got[i] - want[i]));
    scale = std::max(scale, std::abs(want[i]));
  }
  // The error is relative to the largest reference value, not to each one, so bins near zero do
  // not inflate it. The reference must not be entirely zero.
  return error / scale;
}

class ChirpZTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    // Each test lends its own plan to the global, starting from a zeroed state.
    fft_work = &plan_;
  }
  void TearDown() override {
    // This must come before fft_work is cleared, since it releases the plan through that pointer,
    // and before plan_ itself goes away.
    free_chirp_z();
    fft_work = nullptr;
    JobFolderTest::TearDown();
  }
  _FFT_PLAN plan_ = {};
};

}  // namespace

TEST(Fft, InitAcceptsPowersOfTwoFromFourOnly) {
  _FFT_PLAN plan = {};
  // 2 is a power of two but below the smallest length; 6 and 12 are even but not powers of two.
  for (int n : {2, 6, 12, 0, -4, 1}) EXPECT_EQ(fft_init(&plan, n), 1) << n;
  EXPECT_EQ(plan.n, 0);
  EXPECT_EQ(plan.sine, nullptr);
  for (int n : {4, 8, 16, 1024}) {
    ASSERT_EQ(fft_init(&plan, n), 0) << n;
    EXPECT_EQ(plan.n, n);
    // The table spans three quarters of a turn, so it also holds cosines: cos(2 pi k / n) is the
    // entry n/4 places further on, for k below n/2.
    for (int k = 0; k < 3 * n / 4; ++k)
      EXPECT_NEAR(plan.sine[k], std::sin(2 * M_PI * k / n), 1e-15);
    // Reversing the bits twice gives the index back; for n = 8, index 1 (001) goes to 4 (100) and
    // returns.
    for (int i = 0; i < n; ++i) EXPECT_EQ(plan.bit_reversal[plan.bit_reversal[i]], i);
  }
  EXPECT_EQ(fft_init(&plan, 12), 1);
  EXPECT_EQ(plan.n, 1024);  // a refused length leaves the plan as it was
  fft_free(&plan);
  EXPECT_EQ(plan.n, 0);
  EXPECT_EQ(plan.bit_reversal, nullptr);
}

TEST(Fft, MatchesDirectDftBothDirections) {
  for (int n = 4; n <= 64; n *= 2) {
    _FFT_PLAN plan = {};
    ASSERT_EQ(fft_init(&plan, n), 0);
    const std::vector<double> x = random_signal(n, n);
    for (int flag : {0, 1}) {
      std::vector<double> y = x;
      fft_transform(&plan, flag, y.data());
      // The forward result is compared with sign -1 and the factor 1/n, the reverse one with sign
      // +1 and no factor.
      EXPECT_LT(relative_error(y, direct_dft(x, flag == 0 ? -1 : 1, flag == 0), n), 1e-13)
          << "n=" << n << " flag=" << flag;
    }
    std::vector<double> round_trip = x;
    fft_transform(&plan, 0, round_trip.data());
    fft_transform(&plan, 1, round_trip.data());
    // The factor 1/n is applied once, in the forward pass, so the pair returns the signal at its
    // original size.
    EXPECT_LT(relative_error(round_trip, x, n), 1e-14);
    fft_free(&plan);
  }
}

TEST(Fft, OnesTransformToAnImpulseAndBack) {
  _FFT_PLAN plan = {};
  ASSERT_EQ(fft_init(&plan, 16), 0);
  std::vector<double> x(32, 0.0);
  for (int k = 0; k < 16; ++k) x[2 * k] = 1.0;
  fft_transform(&plan, 0, x.data());
  // The 16 ones add up to 16 in bin 0, and the forward factor 1/16 makes that 1.
  EXPECT_NEAR(x[0], 1.0, 1e-15);
  for (int i = 1; i < 32; ++i) EXPECT_NEAR(x[i], 0.0, 1e-15) << i;
  fft_transform(&plan, 1, x.data());
  for (int k = 0; k < 16; ++k) {
    EXPECT_NEAR(x[2 * k], 1.0, 1e-15);
    EXPECT_NEAR(x[2 * k + 1], 0.0, 1e-15);
  }
  fft_free(&plan);
}

TEST_F(ChirpZTest, SetUpChoosesOutputsAndLengthAndPrintsThem) {
  struct Case {
    int n, points, outputs, length;
  };
  // A point count of 1 or above n selects all n outputs. In each case the length is the smallest
  // power of two that is at least n + outputs - 1: 33 + 33 - 1 = 65 gives 128.
  for (const Case& c : {Case{5, 5, 5, 16}, Case{8, 3, 3, 16}, Case{8, 1, 8, 16}, Case{8, 9, 8, 16},
                        Case{2, 2, 2, 4}, Case{33, 33, 33, 128}}) {
    // Set-up is repeated on the same plan without freeing it in between, so it has to replace what
    // the previous case left.
    ASSERT_EQ(setup_chirp_z(c.n, c.points), 0);
    EXPECT_EQ(plan_.step_no, c.n);
    EXPECT_EQ(plan_.outputs, c.outputs) << c.n << " " << c.points;
    EXPECT_EQ(plan_.fft_length, c.length) << c.n << " " << c.points;
    EXPECT_EQ(plan_.n, c.length);
  }
  EXPECT_NE(check_text().find("step_no=5, calculate_no=16\n"), std::string::npos);
  const std::string before = check_text();
  EXPECT_EQ(setup_chirp_z(1, 1), 1);
  // A refused size must print nothing either.
  EXPECT_EQ(check_text(), before);
  free_chirp_z();
  EXPECT_EQ(plan_.n, 0);
  EXPECT_EQ(plan_.step_no, 0);
  EXPECT_EQ(plan_.chirp, nullptr);
}

TEST_F(ChirpZTest, MatchesDirectDftForEverySizeBothDirections) {
  // Every length up to 64 is covered, primes and powers of two alike, since the chirp-z method
  // should not depend on the factors of n.
  for (int n = 2; n <= 64; ++n) {
    ASSERT_EQ(setup_chirp_z(n, n), 0);
    const std::vector<double> x = random_signal(n, 100 + n);
    for (int flag : {0, 1}) {
      std::vector<double> y = x;
      chirp_z_transform(flag, y.data());
      EXPECT_LT(relative_error(y, direct_dft(x, flag == 0 ? -1 : 1, flag == 0), n), 1e-12)
          << "n=" << n << " flag=" << flag;
    }
  }
}

TEST_F(ChirpZTest, FewerOutputsGiveTheFirstBinsAndKeepTheRest) {
  struct Case {
    int n, outputs;
  };
  for (const Case& c : {Case{8, 3}, Case{9, 2}, Case{13, 5}, Case{64, 7}, Case{31, 30}}) {
    ASSERT_EQ(setup_chirp_z(c.n, c.outputs), 0);
    const std::vector<double> x = random_signal(c.n, c.n * 7 + c.outputs);
    for (int flag : {0, 1}) {
      std::vector<double> y = x;
      chirp_z_transform(flag, y.data());
      EXPECT_LT(relative_error(y, direct_dft(x, flag == 0 ? -1 : 1, flag == 0), c.outputs), 1e-12)
          << "n=" << c.n << " m=" << c.outputs << " flag=" << flag;
      // Exact equality: the places beyond the requested outputs still hold the input and are not
      // overwritten by work values.
      for (int i = 2 * c.outputs; i < 2 * c.n; ++i) EXPECT_EQ(y[i], x[i]);
    }
  }
}

TEST_F(ChirpZTest, SingleHarmonicGivesOneBin) {
  ASSERT_EQ(setup_chirp_z(6, 6), 0);
  std::vector<double> x(12);
  for (int k = 0; k < 6; ++k) {
    // The signal turns twice over the 6 samples. In bin 2 the six terms are each 1, so 6/6 = 1,
    // while in the other bins they cancel.
    x[2 * k] = std::cos(2 * M_PI * 2 * k / 6);
    x[2 * k + 1] = std::sin(2 * M_PI * 2 * k / 6);
  }
  chirp_z_transform(0, x.data());
  for (int m = 0; m < 6; ++m) {
    EXPECT_NEAR(x[2 * m], m == 2 ? 1.0 : 0.0, 1e-14) << m;
    EXPECT_NEAR(x[2 * m + 1], 0.0, 1e-14) << m;
  }
}

TEST(ComplexDft, MatchesDirectDftBothSigns) {
  for (int n = 1; n <= 64; n *= 2) {
    const std::vector<double> x = random_signal(n, 300 + n);
    for (int sign : {-1, 1}) {
      // Fresh zeroed work arrays for each case, so no case relies on tables built by an earlier
      // one.
      std::vector<int32_t> ip(2 + 8, 0);
      std::vector<double> w(n / 2 + 1, 0.0);
      std::vector<double> y = x;
      // The length argument counts doubles, hence 2n for n complex values.
      complex_dft(2 * n, sign, y.data(), ip.data(), w.data());
      EXPECT_LT(relative_error(y, direct_dft(x, sign, false), n), 1e-13)
          << "n=" << n << " sign=" << sign;
    }
  }
}

TEST(ComplexDft, TableOfALargerSizeServesSmallerOnes) {
  std::vector<int32_t> ip(2 + 8, 0);
  std::vector<double> w(32, 0.0);
  std::vector<double> big = random_signal(64, 1);
  // This call builds the tables for 64 complex values; the loop then reuses them with the opposite
  // sign, so they must serve both directions.
  complex_dft(128, -1, big.data(), ip.data(), w.data());
  const int32_t built = ip[0];
  for (int n : {4, 8, 16, 32}) {
    const std::vector<double> x = random_signal(n, 400 + n);
    std::vector<double> y = x;
    complex_dft(2 * n, 1, y.data(), ip.data(), w.data());
    EXPECT_EQ(ip[0], built);  // no rebuild for a smaller size
    EXPECT_LT(relative_error(y, direct_dft(x, 1, false), n), 1e-13) << n;
  }
}
