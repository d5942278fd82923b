// The console program's own part of a job: its error stream and the
// mapping of an escaped exception to the process exit code.
#pragma once

// Opens work_directory + "stderr" for writing into error_stream. When it
// cannot be created, the process's standard error takes its place (and a
// line says so there), so no failure report is ever lost.
void open_stderr_file();

// The console program's usage text.
extern const char* const console_usage;

// With no arguments, or "--help" among them, writes console_usage (to
// standard output for "--help", else to standard error) and returns exit
// code 1; any other command line returns -1 and writes nothing.
int print_usage_if_asked(int argc, char** argv);

// Runs one job as the console program does: the usage check, batch
// behaviour, run_phases, and an escaped exception written as one prefixed
// line to standard error and to "stderr". Returns the exit code (0 to 4).
int run_console_job(int argc, char** argv);
