// The foreign-file tokenizer and the fixed-column field readers.
#include "io/foreign_tokenizer.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "basic/text_helpers.h"
#include "io/card_reader.h"

namespace {

// Shared by all functions here: position walks line between 0 and length, and the two token
// strings own the text handed to callers, so a next_token_on_line call leaves the last next_token
// text intact.
struct _TOKEN_STATE {
  FILE* input = nullptr;
  char* line = nullptr;  // malloc'ed by read_line; holds the whole line
  size_t capacity = 0;
  size_t length = 0;  // characters of the current line
  size_t position = 0;
  int32_t line_counter = 0;
  std::string token;
  std::string line_token;
};

_TOKEN_STATE state;

bool is_separator(char c) { return c == ' ' || c == ','; }
bool is_line_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// Past the text this yields '\0', which is_line_end accepts, so scans stop without a bounds check
// of their own.
char at(size_t i) { return i < state.length ? state.line[i] : '\0'; }

// A whole line, so that a token across any column stays one token.
bool read_next_line() {
  // Counted before the read is tried, so an attempt that fails at the end of the file counts too.
  ++state.line_counter;
  if (state.input == nullptr) return false;
  const std::ptrdiff_t n = read_line(&state.line, &state.capacity, state.input);
  if (n < 0) return false;
  // A NUL inside the line ends its text, as for any C string reader.
  state.length = std::strlen(state.line);
  state.position = 0;
  return true;
}

void take_token(std::string* out) {
  // Stops on the separator without consuming it; the double-comma test of the next call relies on
  // finding it there.
  const size_t begin = state.position;
  while (!is_line_end(at(state.position)) && !is_separator(at(state.position))) ++state.position;
  out->assign(state.line + begin, state.position - begin);
}

}  // namespace

int32_t field_int(const char* line, int32_t start, int32_t width) {
  const size_t length = std::strlen(line);
  if (start < 0 || length < static_cast<size_t>(start)) return 0;
  char buffer[24] = {0};
  // At most 23 of the 24 zeroed bytes are filled, so the buffer stays terminated although strncpy
  // may add no NUL.
  if (width > 23) width = 23;
  std::strncpy(buffer, line + start, static_cast<size_t>(width < 0 ? 0 : width));
  return static_cast<int32_t>(std::atol(buffer));
}

double field_real(const char* line, int32_t start, int32_t width) {
  const size_t length = std::strlen(line);
  char buffer[32] = {0};
  if (width > 31) width = 31;
  // Columns past the end read as nothing rather than beyond the text.
  if (start >= 0 && static_cast<size_t>(start) <= length)
    std::strncpy(buffer, line + start, static_cast<size_t>(width < 0 ? 0 : width));
  return fortran_atof(buffer);
}

void set_token_file(FILE* stream) {
  state.input = stream;
  state.position = 0;
  state.line_counter = 0;
}

void reset_token_position() { state.position = 0; }

const char* read_token_line() {
  if (!read_next_line()) return nullptr;
  return state.line;
}

const char* next_token() {
  state.token.clear();
  if (state.position >= state.length) {
    if (!read_next_line()) return state.token.c_str();
  }
  // For "a,,b" the first call stops on the first comma, the second steps over it and returns the
  // empty token, and the third skips the remaining comma and returns "b". With a blank between the
  // commas, as in "a, ,b", no empty token arises.
  if (at(state.position) == ',' && at(state.position + 1) == ',') {
    ++state.position;
    return state.token.c_str();
  }
  for (;;) {
    const char c = at(state.position);
    if (is_separator(c)) {
      ++state.position;
    } else if (is_line_end(c)) {
      if (!read_next_line()) return state.token.c_str();
    } else {
      break;
    }
  }
  take_token(&state.token);
  return state.token.c_str();
}

// An empty token also gives 0, so a caller that must tell it from a written 0 needs the text.
int32_t next_token_int() { return static_cast<int32_t>(std::atol(next_token())); }

double next_token_real() { return std::atof(next_token()); }

const char* next_token_string() { return next_token(); }

const char* next_token_on_line() {
  state.line_token.clear();
  if (state.position >= state.length) return state.line_token.c_str();
  if (at(state.position) == ',' && at(state.position + 1) == ',') {
    ++state.position;
    return state.line_token.c_str();
  }
  for (;;) {
    const char c = at(state.position);
    // '\r' is skipped so that a CRLF ending comes down to '\n', where the position stays and
    // further calls return empty.
    if (is_separator(c) || c == '\r')
      ++state.position;
    else
      break;
  }
  const char c = at(state.position);
  if (c == '\n' || c == '\0') return state.line_token.c_str();
  take_token(&state.line_token);
  return state.line_token.c_str();
}

int32_t token_line_count() { return state.line_counter; }

void free_token_reader() {
  std::free(state.line);
  // The fresh state also nulls line, so the freed buffer is not reused by the next read.
  state = _TOKEN_STATE();
}
