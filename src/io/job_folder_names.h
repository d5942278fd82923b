// Names of files that the control input asks the job to open (a loop file,
// a magnetization file): they are opened inside the job folder, behind the
// "-d" prefix, and may not point anywhere else.
#pragma once

#include <string>

// Whether name may name a file of the job folder: not empty, not absolute
// (no leading '/' or '\\', no drive letter "C:"), and no ".." component
// between separators ('/' or '\\').
bool is_job_folder_name(const std::string& name);

// work_directory + name for a name that passes is_job_folder_name. Any
// other: "File name <name> of <what> must name a file inside the job
// folder.\n" to "stderr" and "check", then std::invalid_argument (an input
// error). what names the key or card ("ITER FILE_NAME").
std::string job_folder_path(const std::string& name, const std::string& what);
