// Command-line option scan and the run settings it fills.
#include "controller/run_settings.h"

#include <cstring>
#include <stdexcept>

int32_t batch_mode = 0;
int32_t monitor_enabled = 0;
const char* work_directory = "";
std::string input_file_name;
_PHASE_TIME phase_times[PHASE_COUNT] = {};
void (*open_error_stream_hook)() = nullptr;

static bool option_is(const char* argument, const char* option) {
  return std::strncmp(argument, option, 2) == 0;
}

// The value of a value-taking option; a missing value is an input error. The
// error stream is not open yet, so the exception alone carries the report.
static const char* option_value(int argc, char** argv, int* i,
                                const char* option) {
  if (*i + 1 >= argc)
    throw std::invalid_argument(std::string("option ") + option +
                                " needs a value\n");
  *i += 1;
  return argv[*i];
}

void scan_job_options(int argc, char** argv) {
  monitor_enabled = 0;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (option_is(argument, "-a")) {
      option_value(argc, argv, &i, "-a");
    } else if (option_is(argument, "-m")) {
      monitor_enabled = 1;
    } else if (option_is(argument, "-d")) {
      // A trailing "-d" leaves the file names without a prefix.
      if (i + 1 < argc) work_directory = argv[++i];
    } else if (option_is(argument, "-f")) {
      input_file_name = option_value(argc, argv, &i, "-f");
    } else if (option_is(argument, "-b")) {
      batch_mode = 1;
    }
  }
}

void reset_run_settings() {
  batch_mode = 0;
  monitor_enabled = 0;
  work_directory = "";
  input_file_name.clear();
  for (_PHASE_TIME& pair : phase_times) pair = {0.0, 0.0};
}
