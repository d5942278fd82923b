// The ordered adds of a team against the serial loop: the same bits for any
// thread count, and the failure of the lowest failing item.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/thread_settings.h"
#include "source/claim_team.h"

namespace {

class ClaimTeamTest : public ::testing::Test {
 protected:
  void TearDown() override { parallel_threads = threads_before_; }
  const int32_t threads_before_ = parallel_threads;
};

// Item i adds terms of very different sizes to a few slots chosen by a hash,
// so that another order of the adds would change the bits of the sums.
template <typename Add>
void emit_terms(int64_t i, int64_t size, Add& add) {
  uint64_t h = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull + 1;
  for (int32_t k = 0; k < 1 + static_cast<int32_t>(i % 4); ++k) {
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    const int64_t index = static_cast<int64_t>(h % static_cast<uint64_t>(size));
    add(index, std::ldexp(1.0 + static_cast<double>(h % 1000) / 7.0, static_cast<int>(h % 60) - 30));
  }
}

std::vector<double> ordered_sums(int32_t threads, int64_t count, int64_t size) {
  parallel_threads = threads;
  std::vector<double> sums(static_cast<size_t>(size), 0.0);
  add_items_in_order(
      count, size, [&](int64_t i, auto& add) { emit_terms(i, size, add); },
      [&](int64_t index) -> double& { return sums[static_cast<size_t>(index)]; });
  return sums;
}

TEST_F(ClaimTeamTest, OrderedAddsGiveTheSerialBitsOnEveryThreadCount) {
  // Fewer items than threads, one batch, and several batches; one slot and many.
  const struct {
    int64_t count, size;
  } cases[] = {{3, 5}, {1000, 1}, {5000, 17}, {200000, 40000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.size) + " slots");
    std::vector<double> serial(static_cast<size_t>(c.size), 0.0);
    for (int64_t i = 0; i < c.count; ++i) {
      auto add = [&](int64_t index, double value) { serial[static_cast<size_t>(index)] += value; };
      emit_terms(i, c.size, add);
    }
    for (int32_t threads : {1, 2, 3, 7, 16}) {
      const std::vector<double> sums = ordered_sums(threads, c.count, c.size);
      EXPECT_TRUE(sums == serial) << threads << " threads";
    }
  }
}

TEST_F(ClaimTeamTest, OrderedAddsRethrowTheFailureOfTheLowestItem) {
  for (int32_t threads : {1, 4}) {
    parallel_threads = threads;
    std::vector<double> sums(10, 0.0);
    try {
      add_items_in_order(
          100000, 10,
          [&](int64_t i, auto& add) {
            if (i == 70001 || i == 99999) throw std::runtime_error("item " + std::to_string(i));
            add(i % 10, 1.0);
          },
          [&](int64_t index) -> double& { return sums[static_cast<size_t>(index)]; });
      FAIL() << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 70001") << threads << " threads";
    }
  }
}

}  // namespace
