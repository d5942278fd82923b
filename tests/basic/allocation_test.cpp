#include "basic/allocation.h"

#include <gtest/gtest.h>

#include <stdexcept>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "support/job_fixture.h"

class AllocationTest : public JobFolderTest {};

TEST_F(AllocationTest, ZeroCountGivesNullWithoutReport) {
  EXPECT_EQ(checked_calloc(0, 8, "a.c", 1), nullptr);
  EXPECT_EQ(checked_calloc(8, 0, "a.c", 1), nullptr);
  EXPECT_EQ(calloc_or_null(0, 8, "a.c", 1), nullptr);
  EXPECT_EQ(check_text(), "");
}

TEST_F(AllocationTest, BlocksAreZeroFilled) {
  double* values = double_calloc(100, "a.c", 1);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(values[i], 0.0);
  int32_t* ints = int_calloc(7, "a.c", 1);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ints[i], 0);
  free_and_null(&values);
  free_and_null(&ints);
  EXPECT_EQ(values, nullptr);
}

TEST_F(AllocationTest, FreeAndNullTwiceFreesOnce) {
  int32_t* block = int_calloc(4, "a.c", 1);
  EXPECT_EQ(free_and_null(&block), 0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(free_and_null(&block), 0);
}

TEST_F(AllocationTest, FailureReportsFileAndSizeThenThrowsRuntimeError) {
  // A count whose byte size overflows can never be allocated.
  const size_t huge = SIZE_MAX / 4;
  try {
    checked_calloc(huge, 8, "..\\src\\io\\files.c", 12);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string expected = "*** calloc error file:..\\src\\io\\files.c, size:" +
                                 std::to_string(SIZE_MAX) + "\n";
    EXPECT_EQ(e.what(), expected);
    EXPECT_EQ(check_text(), expected);
    EXPECT_EQ(stderr_text(), expected);
  }
  EXPECT_EQ(calloc_or_null(huge, 8, "a.c", 1), nullptr);
}

TEST_F(AllocationTest, ReportOfTypedArraysCountsElements) {
  try {
    report_calloc_error(1000000, 1, "x.c");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "*** calloc error file:x.c, size:1000000\n");
  }
}

#if defined(__GLIBC__)
// A block the compiler cannot elide: written through a volatile pointer.
static char* touched_block(size_t bytes) {
  char* volatile block = static_cast<char*>(std::calloc(bytes, 1));
  if (block != nullptr) block[bytes - 1] = 1;
  return block;
}

// Freeing a large mapped block normally raises the C library's thresholds,
// and a smaller large block freed afterwards stays resident at the top of
// its heap. With the policy the heap gives that space back, and a block of
// at least the threshold is a mapping of its own, gone when freed.
TEST_F(AllocationTest, FreedLargeBlocksGoBackToTheSystem) {
  if (!map_large_blocks_on_their_own()) GTEST_SKIP() << "no mapping threshold setting here";
  std::free(touched_block(kOwnMappingBytes / 2));
  const size_t heap_before = mallinfo2().arena;
  std::free(touched_block(kOwnMappingBytes / 4));
  EXPECT_LE(mallinfo2().arena, heap_before + kOwnMappingBytes / 32);

  const size_t mapped_before = mallinfo2().hblkhd;
  char* block = touched_block(2 * kOwnMappingBytes);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(mallinfo2().hblkhd, mapped_before + 2 * kOwnMappingBytes);
  std::free(block);
  EXPECT_EQ(mallinfo2().hblkhd, mapped_before);
}
#endif
