// The advisory lock of the job folder.
#include "io/job_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "basic/failure.h"
#include "controller/run_settings.h"
#include "io/job_file_names.h"

// The descriptor of the locked file, -1 while this thread's job holds none.
static thread_local int held_lock = -1;

void lock_job_folder() {
  unlock_job_folder();
  const std::string path = std::string(work_directory) + JOB_LOCK_FILE_NAME;
  // Never truncated: a file of that name is only ever a lock.
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) fail_logic_error("file " + path + " cannot be opened.\n");
  int result;
  do {
    result = flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int reason = errno;
    close(descriptor);
    if (reason == EWOULDBLOCK)
      fail_logic_error("The job folder is in use: another job holds the lock on file " + path +
                       ". Wait until that job ends, or give this job another folder with -d.\n");
    fail_logic_error("file " + path + " cannot be locked: " + std::strerror(reason) + "\n");
  }
  held_lock = descriptor;
}

void unlock_job_folder() {
  if (held_lock < 0) return;
  // Closing the only descriptor of this open releases its flock.
  close(held_lock);
  held_lock = -1;
}

bool job_folder_locked() { return held_lock >= 0; }
