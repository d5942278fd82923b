// The job-folder rule for file names taken from the control input.
#include "io/job_folder_names.h"

#include <cctype>

#include "basic/failure.h"
#include "controller/run_settings.h"

// Judges a file name from the control input by its text alone, without asking the file system, and
// puts the work_directory prefix before a name that passes.
bool is_job_folder_name(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return false;
  size_t start = 0;
  // The name "a/../b" is refused at its second component, while "a..b" passes; the last component
  // sets start past size(), which ends the loop.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

std::string job_folder_path(const std::string& name, const std::string& what) {
  if (!is_job_folder_name(name))
    fail_invalid_argument("File name " + name + " of " + what +
                          " must name a file inside the job folder.\n");
  return std::string(work_directory) + name;
}
