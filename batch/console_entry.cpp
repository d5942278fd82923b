// QvexBatch: one job from the command line, reported through files, one line
// on standard error and the exit code.
#include "batch/console_entry.h"

#include <cstdio>
#include <cstring>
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

const char* const console_usage =
    "Usage: QvexBatch [-d <prefix>] -f <control input>\n"
    "       QvexBatch --help\n"
    "Runs one job: reads the control input (a JSON document or card text) and its\n"
    "mesh, and writes the listings \"check\" and \"output\", the error stream\n"
    "\"stderr\" and the result files.\n"
    "  -f <control input>  the file name of the control input\n"
    "  -d <prefix>         put verbatim before every file name of the job, the\n"
    "                      control input's too: a job folder ends with '/'\n"
    "  --help              this text\n"
    "Standard output shows each phase as it starts and ends (wall time, peak\n"
    "memory), the thread count and, during a solve, the iteration and residual at\n"
    "most every two seconds. The job runs on PARALLEL_NO threads of block\n"
    "\"4_Shape_Function_Order_Added_Features\"; without it, on OMP_NUM_THREADS\n"
    "threads (at most the processors), else on one.\n"
    "Exit code: 0 normal end, 1 invalid input, 2 model error or a file that cannot\n"
    "be opened, 3 numeric or resource failure (also a solve that did not\n"
    "converge), 4 any other failure, 5 coil element input ended early.\n";

int print_usage_if_asked(int argc, char** argv) {
  bool help = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0) help = true;
  if (argc > 1 && !help) return -1;
  // Asked for, the text is the answer; without arguments it stands in for
  // the failure report.
  std::fputs(console_usage, help ? stdout : stderr);
  return JOB_EXIT_INVALID_ARGUMENT;
}

int run_console_job(int argc, char** argv) {
  const int usage_code = print_usage_if_asked(argc, argv);
  if (usage_code >= 0) return usage_code;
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
