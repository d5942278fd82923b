// Values of the binary state files that a solve writes step by step and a
// later phase or run reads back (the hysteresis and magnet states): the
// flush after each step and the refusal of a file that is cut short or does
// not fit the model.
#pragma once

#include <cstdint>
#include <string>

#include "io/blocked_io.h"

// Flushes the record after a step's states; a failing flush ends the job:
// "write error in file <name>" (std::runtime_error).
void flush_state_file(_BLOCKED_FILE* file);

// Ends the job: "file <name> <why>" (std::runtime_error).
[[noreturn]] void refuse_state_file(const _BLOCKED_FILE* file, const std::string& why);

// The next value of type T; a file that ends before it is refused: "file
// <name> is cut short: it ends inside its <what>."
template <class T>
T read_state_value(_BLOCKED_FILE* file, const char* what) {
  T value{};
  if (blocked_fread(&value, sizeof value, 1, file) != static_cast<int64_t>(sizeof value))
    refuse_state_file(file, std::string("is cut short: it ends inside its ") + what + ".");
  return value;
}
