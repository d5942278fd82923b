// The job folder's lock: one job at a time writes the files behind one "-d"
// prefix. The lock is an advisory lock (flock) on the file "job.lock" of the
// folder, so a job that is killed loses it with its process; the file
// itself stays and decides nothing.
//
// The lock belongs to the job, not to the process: its holder is kept per
// job thread, and flock locks of separate opens exclude each other even
// inside one process, so a second job thread of the windowed program is
// refused as a second process is.
#pragma once

// Takes the lock of work_directory before any file of the job is written.
// A lock this thread still holds from an earlier job that ended without
// unlock_job_folder is released first. Another job holding it: "The job
// folder is in use: another job holds the lock on file <prefix>job.lock. ..."
// to the error stream (the process's standard error before "stderr" is
// opened, so the other job's "stderr" and "check" stay untouched), then
// std::logic_error. A lock file that cannot be opened or locked: "file
// <prefix>job.lock cannot be opened." (or "... cannot be locked: <reason>"),
// std::logic_error.
void lock_job_folder();

// Releases the lock this thread holds (nothing when it holds none). The
// lock file is left in place: removing it could let a third job lock a
// file that no longer has the name.
void unlock_job_folder();

// Whether this thread holds a job folder's lock.
bool job_folder_locked();
