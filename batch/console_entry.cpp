// QvexBatch: one job from the command line, reported through files, one line
// on standard error and the exit code.
#include "batch/console_entry.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "basic/failure.h"
#include "controller/run_phases.h"
#include "controller/run_settings.h"
#include "io/files.h"
#include "io/job_folder_lock.h"

void open_stderr_file() {
  if (error_stream != nullptr && error_stream != stderr) std::fclose(error_stream);
  error_stream = fopen_in_workdir("stderr", "w");
  if (error_stream == nullptr) {
    error_stream = stderr;
    std::fprintf(stderr, "file %sstderr cannot be created; reports go to standard error.\n",
                 work_directory);
  }
}

int run_console_job(int argc, char** argv) {
  batch_mode = 1;
  open_error_stream_hook = open_stderr_file;
  int code = 0;
  try {
    run_phases(argc, argv);
  } catch (...) {
    std::string message;
    code = exit_code_of_current_exception(&message);
    std::cerr << message << '\n' << std::flush;
    // The failing code may have reported before the error stream existed, or
    // not at all (an exception from a library): "stderr" always gets the line.
    if (error_stream != nullptr && error_stream != stderr) {
      std::fprintf(error_stream, "%s\n", message.c_str());
    }
    input_card_file = delete_file(input_card_file);
    // As the normal end does: every subsystem's tables are released.
    free_job_data();
  }
  close_job_listings();
  // Only once "stderr" has its last line may the next job there truncate it.
  unlock_job_folder();
  return code;
}
