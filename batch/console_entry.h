// The console program's own part of a job: its error stream and the
// mapping of an escaped exception to the process exit code.
#pragma once

// Opens work_directory + "stderr" for writing into error_stream. When it
// cannot be created, the process's standard error takes its place (and a
// line says so there), so no failure report is ever lost.
void open_stderr_file();

// Runs one job as the console program does: batch behaviour, run_phases,
// and an escaped exception written as one prefixed line to standard error
// and to "stderr". Returns the exit code (0 to 4).
int run_console_job(int argc, char** argv);
