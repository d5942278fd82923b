// The failure protocol: how a failing function reports and ends the job.
//
// A failing function writes its message as plain text to the job's error
// stream ("stderr") and to the check listing, flushes both, and throws one of
// three standard exception kinds. Only the top of the run catches them and
// turns them into exit codes (controller/run_phases.h).
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

// The C stream of the job's "stderr" file; null until a program opens it.
// Reports fall back to the process's standard error while it is null.
extern FILE* error_stream;

// Writes text verbatim (never as a format) to the error stream and, when the
// check listing is open, to "check", with a line end added when the text
// lacks one; flushes both.
void write_failure_message(const std::string& text);

// Writes text verbatim to the check listing alone (when open) and flushes it.
void write_check_message(const std::string& text);

// Report text through write_failure_message, then throw:
//   input errors (bad cards, keys, ids)           -> std::invalid_argument
//   model and consistency errors, open failures   -> std::logic_error
//   numeric and resource failures                 -> std::runtime_error
[[noreturn]] void fail_invalid_argument(const std::string& text);
[[noreturn]] void fail_logic_error(const std::string& text);
[[noreturn]] void fail_runtime_error(const std::string& text);

// Input that ends before its list is complete where the job's exit code
// tells it apart (the coil element lists, exit code 5): the report as
// above, then input_ended_error, an std::invalid_argument that the top of
// the run maps to its own code.
struct input_ended_error : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};
[[noreturn]] void fail_input_ended(const std::string& text);

// Always-on internal invariant check. A broken invariant is a fault of the
// program, reported as a logic error naming the expression, file and line.
#define QVX_CHECK(expr)                                                     \
  do {                                                                      \
    if (!(expr)) qvx_check_failed(#expr, __FILE__, __LINE__);               \
  } while (0)

[[noreturn]] void qvx_check_failed(const char* expression, const char* file,
                                   int line);
