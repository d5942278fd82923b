// The argument lists the windowed program hands to the run sequence, built
// from a chosen control input or from the program's own command line.
#pragma once

#include <string>
#include <vector>

struct _JOB_ARGUMENTS {
  std::vector<std::string> entries;  // entry 0 is the program name
  std::string folder_prefix;         // where "stderr" is created
};

// An input chosen in the file dialog runs in its own folder with the
// residual chart on: Velquorant -d <folder> -m -f <name>. The folder keeps
// its trailing '/' and is empty for a bare name (the current folder).
_JOB_ARGUMENTS interactive_job_arguments(const std::string& path);

// Whether the command line asks for batch behaviour: an argument "-b".
bool command_line_asks_batch(int argc, char** argv);
// Whether the window is shown normally: not in batch behaviour without "-m".
bool show_main_window_normally(int argc, char** argv);

enum BATCH_ARGUMENTS_RESULT {
  BATCH_ARGUMENTS_RUN = 0,    // run the job
  BATCH_ARGUMENTS_QUOTA = 1,  // "-a" without a positive number: tell and end
  BATCH_ARGUMENTS_ABOUT = 2,  // "-h": show the About box and end
};

// The job's argument list of a batch command line, in command-line order:
// -m, -d (a '/' appended when missing; its value becomes the folder
// prefix, "./" without one), -f and -a with their values. "-b" itself is
// not passed on: the window, not the run sequence, ends the process, so the
// job thread never exits under a running interface thread.
BATCH_ARGUMENTS_RESULT batch_job_arguments(int argc, char** argv, _JOB_ARGUMENTS* out);
