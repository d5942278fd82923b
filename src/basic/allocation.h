// Checked allocation: zero-filled blocks that carry the caller's source file
// and line; a failed allocation never returns, it ends the job as a runtime
// error ("*** calloc error file:<file>, size:<n>\n", exit code 3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// count x size zero-filled bytes; count or size 0 gives null without
// allocating. The product is checked for overflow (reported as a failure).
void* checked_calloc(size_t count, size_t size, const char* file, int line);

// count zero-filled int32 / double values. A failure reports the element
// count, not the byte count.
int32_t* int_calloc(size_t count, const char* file, int line);
double* double_calloc(size_t count, const char* file, int line);

// The block grown or moved by realloc; new_size 0 gives the C library's
// result without a report. A failure reports new_size and leaves block valid.
void* checked_realloc(void* block, size_t new_size, const char* file,
                      int line);

// As checked_calloc, but a failure returns null and reports nothing; for
// callers that handle a missing block themselves.
void* calloc_or_null(size_t count, size_t size, const char* file, int line);

// Writes the allocation report and throws std::runtime_error; size is
// count x element size, printed in decimal.
[[noreturn]] void report_calloc_error(size_t count, size_t element_size,
                                      const char* file);

// Makes every block of at least kOwnMappingBytes a mapping of its own, so
// that freeing it returns its pages to the system at once, and keeps the
// C library from raising its trim threshold, so that freed space at the top
// of a heap goes back as well. Otherwise the library raises its thresholds
// with each large block freed and serves the next large arrays from heaps
// whose freed pages stay resident: a phase's scratch then adds to the peak
// of the phases after it, more so with a heap per thread. The threshold is
// the largest the library accepts: smaller blocks are allocated and freed
// often (file buffers, growing lists), and a mapping of their own would
// cost a page fault per page at every use. Process-wide; a second call
// changes nothing. Returns false where the C library offers no such
// setting.
constexpr size_t kOwnMappingBytes = size_t{32} << 20;
bool map_large_blocks_on_their_own();

// Releases the block the holder points to (if any) and clears the holder, so
// a second call does nothing. Returns 0.
template <class T>
int free_and_null(T** holder) {
  if (*holder != nullptr) std::free(static_cast<void*>(*holder));
  *holder = nullptr;
  return 0;
}

// Runs release when the scope ends, also when a failure unwinds it: the
// local arrays of a phase are released on its failure path as on its normal
// end. The release must not throw and must be safe to run after the normal
// path released the same arrays (free functions that clear their holder).
//   double* h = nullptr;
//   const ScopeExit release_h([&] { free_and_null(&h); });
template <class RELEASE>
class ScopeExit {
 public:
  explicit ScopeExit(RELEASE release) : release_(release) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { release_(); }

 private:
  RELEASE release_;
};

// Typed shorthand: QVX_CALLOC(T, n) is n zero-filled records of type T.
#define QVX_CALLOC(T, n) \
  static_cast<T*>(checked_calloc((n), sizeof(T), __FILE__, __LINE__))
