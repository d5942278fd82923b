// Run settings taken from the command line, the job's exit codes and the
// phase lap times. Process-wide; written only by the job's own thread.
#pragma once

#include <cstdint>
#include <string>

enum JOB_EXIT_CODE : int32_t {
  JOB_EXIT_NORMAL = 0,
  JOB_EXIT_INVALID_ARGUMENT = 1,
  JOB_EXIT_LOGIC_ERROR = 2,
  JOB_EXIT_RUNTIME_ERROR = 3,
  JOB_EXIT_OTHER_EXCEPTION = 4,
  JOB_EXIT_COIL_INPUT_SHORT = 5,
};

// 1: a job end calls exit(code); 0: it is handed to the window.
extern int32_t batch_mode;
// 1 when "-m" asked for the residual chart feed.
extern int32_t monitor_enabled;
// The "-d" prefix put verbatim before every file name; never null.
extern const char* work_directory;
// The control input named by "-f"; empty when not given.
extern std::string input_file_name;

// One {utime, stime} pair per phase; stime is always 0.
struct _PHASE_TIME {
  double utime;
  double stime;
};
enum PHASE_INDEX : int32_t {
  PHASE_PRE_PROCESSING = 0,
  PHASE_MATRIX_MAKING = 1,
  PHASE_PRE_CONDITIONING = 2,
  PHASE_EQUATION_SOLVING = 3,
  PHASE_POST_PROCESSING = 4,
  PHASE_COUNT = 5,
};
extern _PHASE_TIME phase_times[PHASE_COUNT];

// Opens the job's error stream; set by the console program's entry, which
// opens "stderr" itself after the options are read. Null in the windowed
// program, whose job thread opened the stream before the run.
extern void (*open_error_stream_hook)();

// Reads the options of argv[1..argc-1], comparing the first two characters:
// "-a" <value> (ignored), "-m", "-d" <prefix>, "-f" <input>, "-b". "-a" or
// "-f" as the last argument is refused with std::invalid_argument; a
// trailing "-d" leaves no prefix.
void scan_job_options(int argc, char** argv);

// Restores the settings' start state (used between jobs of one process).
void reset_run_settings();
