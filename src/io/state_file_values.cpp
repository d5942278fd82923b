/*
 * Ends the job with an error naming the state file when its flush fails or its content is refused.
 */
#include "io/state_file_values.h"

#include <cstdio>

#include "basic/failure.h"

void flush_state_file(_BLOCKED_FILE* file) {
  // The stream's error flag stays set, so an earlier failed write is caught too.
  if (std::fflush(file->stream) != 0 || std::ferror(file->stream) != 0)
    fail_runtime_error(std::string("write error in file ") + file->name + "\n");
}

void refuse_state_file(const _BLOCKED_FILE* file, const std::string& why) {
  fail_runtime_error(std::string("file ") + file->name + " " + why + "\n");
}
