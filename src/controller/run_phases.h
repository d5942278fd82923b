// The job run sequence: option scan, file set, control input, the four
// phases with their lap banners, and the end of the job with its exit code.
//
// No error code travels up the phase chain: a failing function reports and
// throws (basic/failure.h); only run_job and the console program's main
// catch, through exit_code_of_current_exception.
#pragma once

#include <cstdint>
#include <string>

// The whole job. Returns 0 whenever it returns normally (also when a coupled
// run stops after the matrix phase); failures leave it as exceptions. The
// job folder's lock (io/job_folder_lock.h) is taken right after the option
// scan and the input-name check and is still held when it returns or
// throws: its caller releases it once the job's last line is written.
int run_phases(int argc, char** argv);

// The windowed program's job entry: batch_mode = 0, run_phases, and an
// escaped exception handed to job_exit_with_message; the job folder's lock
// is released on either way out. Returns the exit code.
int run_job(int argc, char** argv);

// Maps the exception in flight (call inside a catch block) to its exit code
// (1 invalid argument, 2 logic error, 3 runtime error, 4 anything else) and
// the prefixed message ("Invalid argument error: " + what(), ...).
int32_t exit_code_of_current_exception(std::string* message);

// Ends a job with code: a non-zero code deletes the card-input and "check"
// records; then the window gets the code (batch_mode 0, returns if the hook
// returns) or the process exits with it.
void job_exit(int32_t code);
void job_exit_with_message(int32_t code, const char* message);

// What must be empty before the control input is read.
void job_start_init();

// Hands a status text to the window (nothing without one).
void monitor_title(const char* text);

// Releases the job's global tables, each through its owner's free function.
void free_job_data();

// Flushes and closes the listings "check" and "output" and the error stream
// of a job that ends without the normal end of the run.
void close_job_listings();
