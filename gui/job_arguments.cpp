/*
 * Turns a picked file path or a command line into the argument list of a job, and reads from the
 * command line how the window is shown. The functions share no state. Command-line scans start at
 * index 1, past the program name.
 */
#include "gui/job_arguments.h"

#include <cstring>

#include "basic/text_helpers.h"

// Only the first two characters count, so "-batch" also matches "-b".
static bool option_is(const char* argument, const char* option) {
  return std::strncmp(argument, option, 2) == 0;
}

_JOB_ARGUMENTS interactive_job_arguments(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return {{"Velquorant", "-d", folder, "-m", "-f", name}, folder};
}

bool command_line_asks_batch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (option_is(argv[i], "-b")) return true;
  return false;
}

bool show_main_window_normally(int argc, char** argv) {
  if (!command_line_asks_batch(argc, argv)) return true;
  for (int i = 1; i < argc; ++i)
    if (option_is(argv[i], "-m")) return true;
  return false;
}

BATCH_ARGUMENTS_RESULT batch_job_arguments(int argc, char** argv, _JOB_ARGUMENTS* out) {
  out->entries = {"Velquorant"};
  out->folder_prefix = "./";
  // Values are taken with ++i, so one beginning with '-' is not read as an option. A "-d" or "-f"
  // in last place matches no branch and is dropped.
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const bool has_value = i + 1 < argc;
    if (option_is(argument, "-m")) {
      out->entries.push_back("-m");
    } else if (option_is(argument, "-d") && has_value) {
      std::string folder = argv[++i];
      // "run" becomes "run/", but an empty folder stays empty, since a lone '/' would mean the
      // root.
      if (!folder.empty() && folder.back() != '/') folder += '/';
      out->entries.push_back("-d");
      out->entries.push_back(folder);
      if (!folder.empty()) out->folder_prefix = folder;
    } else if (option_is(argument, "-f") && has_value) {
      out->entries.push_back("-f");
      out->entries.push_back(argv[++i]);
    } else if (option_is(argument, "-a")) {
      const char* value = has_value ? argv[++i] : "";
      if (digits_to_long(value) == 0) return BATCH_ARGUMENTS_QUOTA;
      out->entries.push_back("-a");
      out->entries.push_back(value);
    } else if (option_is(argument, "-h")) {
      return BATCH_ARGUMENTS_ABOUT;
    }
  }
  return BATCH_ARGUMENTS_RUN;
}
