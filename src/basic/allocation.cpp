// Checked allocation helpers and their failure report.
#include "basic/allocation.h"

#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "basic/failure.h"

// Wraps calloc and realloc so that a failed request ends in a runtime error rather than a null the
// caller has to test. Products of two caller-given sizes go through one overflow check, and the
// checked functions meet in report_calloc_error, which builds the message and throws.
// calloc_or_null stands apart and hands the failure back as null.
static bool multiply_overflows(size_t a, size_t b, size_t* product) {
  return __builtin_mul_overflow(a, b, product);
}

void report_calloc_error(size_t count, size_t element_size, const char* file) {
  // A size that does not fit 64 bits is printed as the saturated value.
  size_t bytes = 0;
  if (multiply_overflows(count, element_size, &bytes)) bytes = SIZE_MAX;
  const std::string message = std::string("*** calloc error file:") + file +
                              ", size:" + std::to_string(bytes) + "\n";
  fail_runtime_error(message);
}

void* checked_calloc(size_t count, size_t size, const char* file, int line) {
  (void)line;
  if (count == 0 || size == 0) return nullptr;
  size_t bytes = 0;
  // The product is needed for the test alone. The report throws, so calloc is not reached after an
  // overflow.
  if (multiply_overflows(count, size, &bytes)) report_calloc_error(count, size, file);
  void* block = std::calloc(count, size);
  if (block == nullptr) report_calloc_error(count, size, file);
  return block;
}

int32_t* int_calloc(size_t count, const char* file, int line) {
  (void)line;
  if (count == 0) return nullptr;
  void* block = std::calloc(count, sizeof(int32_t));
  // Element size 1 makes the message show the count: a failed request for 1000 values prints
  // size:1000, not 4000.
  if (block == nullptr) report_calloc_error(count, 1, file);
  return static_cast<int32_t*>(block);
}

double* double_calloc(size_t count, const char* file, int line) {
  (void)line;
  if (count == 0) return nullptr;
  void* block = std::calloc(count, sizeof(double));
  if (block == nullptr) report_calloc_error(count, 1, file);
  return static_cast<double*>(block);
}

void* checked_realloc(void* block, size_t new_size, const char* file,
                      int line) {
  (void)line;
  // For size 0 a null from realloc can be a normal result, so it must not reach the failure test
  // below.
  if (new_size == 0) return std::realloc(block, 0);
  void* moved = std::realloc(block, new_size);
  if (moved == nullptr) report_calloc_error(new_size, 1, file);
  return moved;
}

void* calloc_or_null(size_t count, size_t size, const char* file, int line) {
  (void)file;
  (void)line;
  if (count == 0 || size == 0) return nullptr;
  size_t bytes = 0;
  if (multiply_overflows(count, size, &bytes)) return nullptr;
  return std::calloc(count, size);
}

bool map_large_blocks_on_their_own() {
#if defined(__GLIBC__)
  // mallopt takes an int, which 32 << 20 = 33554432 fits, and returns 1 on success.
  return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes)) == 1;
#else
  return false;
#endif
}
