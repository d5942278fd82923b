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

// Freeing a large block normally raises the C library's mapping threshold
// to its size, and the next, smaller large block comes from a heap whose
// freed pages stay resident. With the policy each such block is a mapping
// of its own while it lives, and gone when freed.
TEST_F(AllocationTest, LargeBlocksAfterALargerFreedOneAreMappedOnTheirOwn) {
  if (!map_large_blocks_on_their_own()) GTEST_SKIP() << "no mapping threshold setting here";
  const size_t large = 16 * kOwnMappingBytes, smaller = 8 * kOwnMappingBytes;
  std::free(touched_block(large));
  const size_t mapped_before = mallinfo2().hblkhd;
  char* block = touched_block(smaller);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(mallinfo2().hblkhd, mapped_before + smaller);
  std::free(block);
  EXPECT_EQ(mallinfo2().hblkhd, mapped_before);
  // A block below the threshold stays in the heap.
  char* small = touched_block(kOwnMappingBytes / 4);
  EXPECT_EQ(mallinfo2().hblkhd, mapped_before);
  std::free(small);
}
#endif
