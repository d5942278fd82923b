// Reporting side of the failure protocol: message to "stderr" and "check",
// then the exception kind that fits.
#include "basic/failure.h"

#include <stdexcept>

#include "io/files.h"

FILE* error_stream = nullptr;

static void write_verbatim(FILE* stream, const std::string& text) {
  if (stream == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void write_check_message(const std::string& text) {
  if (check_file != nullptr && check_file->stream != nullptr)
    write_verbatim(check_file->stream, text);
}

void write_failure_message(const std::string& text) {
  // Every report ends its line, so that the next one (the job's summary
  // line) never runs on from it; the exception keeps the text as it is.
  const bool ends_line = !text.empty() && text.back() == '\n';
  const std::string line = ends_line ? text : text + "\n";
  write_verbatim(error_stream != nullptr ? error_stream : stderr, line);
  write_check_message(line);
}

void fail_invalid_argument(const std::string& text) {
  write_failure_message(text);
  throw std::invalid_argument(text);
}

void fail_input_ended(const std::string& text) {
  write_failure_message(text);
  throw input_ended_error(text);
}

void fail_logic_error(const std::string& text) {
  write_failure_message(text);
  throw std::logic_error(text);
}

void fail_runtime_error(const std::string& text) {
  write_failure_message(text);
  throw std::runtime_error(text);
}

void qvx_check_failed(const char* expression, const char* file, int line) {
  fail_logic_error(std::string("internal check failed: ") + expression +
                   " at " + file + ":" + std::to_string(line) + "\n");
}
