// The thread count a job asks for when its input gives no PARALLEL_NO: the
// one the user gave the OpenMP runtime. OMP_NUM_THREADS is the only
// environment variable a job reads; it is the runtime's own, so a job
// follows the setting every other OpenMP program on the machine follows.
#include "io/thread_settings.h"

#include <cerrno>
#include <cstdlib>

int32_t thread_request_of(const char* omp_num_threads) {
  if (omp_num_threads == nullptr) return 1;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(omp_num_threads, &end, 10);
  if (end == omp_num_threads || (*end != '\0' && *end != ',')) return 1;
  if (value < 1) return 1;
  // More threads than an int holds is still "as many as there are".
  if (errno == ERANGE || value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

int32_t thread_request_of_environment() {
  return thread_request_of(std::getenv("OMP_NUM_THREADS"));
}
