// Card reader of the control input's text form and card-file text helpers.
#include "io/card_reader.h"

#include "io/blocked_io.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "basic/failure.h"

// Turns lines of a text file into typed values and reports bad input with the number of the card.
// next_card fetches the next value line into the shared card state, which split_current_card cuts
// into tokens. read_card_values_list then converts these through convert_card_value, guided by the
// template from set_card_format, while read_card leaves the conversion to its caller. There is one
// current card, so fetching another replaces its line and tokens. A bad card ends in card_error,
// which echoes a report and throws. The list parsers and line readers further down serve other
// text input.
_CARD_VALUES card_values = {};
char card_line_buffer[CARD_LENGTH + 1] = "";
std::string card_line;
std::vector<std::string> card_tokens;
std::string card_format;
int32_t card_token_pos = 0;
FILE* card_echo_file = nullptr;

void clear_card_values() { card_values = _CARD_VALUES{}; }

void set_echo_file(FILE* stream) { card_echo_file = stream; }

// May return null when neither stream is open; echo_text and card_error then write nothing.
static FILE* echo_stream() {
  if (card_echo_file != nullptr) return card_echo_file;
  return check_file != nullptr ? check_file->stream : nullptr;
}

static void echo_text(const std::string& text) {
  if (FILE* stream = echo_stream()) std::fwrite(text.data(), 1, text.size(), stream);
}

void set_card_format(const std::string& format) {
  card_token_pos = 0;
  card_format.clear();
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == 'd') {
      card_format += 'i';
    } else if (c == 'f') {
      card_format += 'f';
    } else if (c == 'l') {
      // Skipping the 'f' keeps "lf" from adding a second letter. An 'l' before anything else adds
      // nothing, so in "%ld" the 'd' that follows decides.
      if (i + 1 < format.size() && format[i + 1] == 'f') {
        card_format += 'd';
        ++i;
      }
    } else if (c == 's') {
      card_format += 's';
    }
  }
}

// As fgets into card_line_buffer, but gives the length read, so that a NUL
// byte inside the line is seen rather than ending the text there.
static size_t read_raw_line(FILE* stream) {
  size_t length = 0;
  // An int, so that EOF stays distinct from a byte of value 255.
  int c = 0;
  // The length is tested before a character is taken, so the rest of an overlong line stays in the
  // stream for the next call.
  while (length < static_cast<size_t>(CARD_LENGTH) && (c = std::getc(stream)) != EOF) {
    card_line_buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  card_line_buffer[length] = '\0';
  return length;
}

// The next line of file into the card state; false at the end of the file.
// A value card holding a NUL byte is a card error: the values after it
// would otherwise go unread and count as 0.
static bool next_card(_BLOCKED_FILE* file) {
  QVX_CHECK(file != nullptr && file->stream != nullptr);
  for (;;) {
    const size_t length = read_raw_line(file->stream);
    // An empty line still has its newline, so length 0 means the end of the file.
    if (length == 0) return false;
    // Headings and the pieces of overlong lines are counted too, so the number in an error report
    // is not the number of value cards.
    ++file->card_counter;
    // Assigned with its length, because a plain C string would stop at a NUL byte and hide it from
    // the test below.
    card_line.assign(card_line_buffer, length);
    if (!card_line.empty() && card_line.back() == '\n') card_line.pop_back();
    // Comes before the NUL test, so a heading is skipped whatever bytes it holds.
    if (!card_line.empty() && card_line[0] == '*') continue;
    if (card_line.find('\0') != std::string::npos) card_error(file);
    return true;
  }
}

// A blank card gives no tokens, and its values then all read as missing.
static void split_current_card() { card_tokens = split_card(trim_string(card_line), ' '); }

// Checks the form of the token before converting, since strtoll by itself would accept leading
// blanks and stop quietly at trailing text such as the "x" in "12x".
bool card_parse_int(const std::string& token, int32_t* out) {
  size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  if (i == token.size()) return false;
  for (size_t k = i; k < token.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(token[k]))) return false;
  // strtoll sets errno on a range failure but does not clear it on success, so an older ERANGE
  // would refuse a good token.
  errno = 0;
  const long long value = std::strtoll(token.c_str(), nullptr, 10);
  if (errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max())
    return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// The token in C form ('d'/'D' exponent as 'e') when it is a decimal real.
static bool decimal_real_text(const std::string& token, std::string* text) {
  size_t i = 0;
  const size_t n = token.size();
  if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
  // Counts digits on both sides of the point: ".5" and "5." pass, a lone "." or sign does not.
  size_t digits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(token[i]))) ++i, ++digits;
  if (i < n && token[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(token[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  *text = token;
  if (i < n && std::strchr("eEdD", token[i]) != nullptr) {
    (*text)[i] = 'e';
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(token[i]))) ++i, ++exponent_digits;
    // An exponent letter needs digits after it, so "1e" and "1e+" are refused.
    if (exponent_digits == 0) return false;
  }
  // Anything left over after the number, as in "1.5x", makes the token invalid.
  return i == n;
}

// A decimal real token converted by to_value; finite in its type or refused.
template <typename T>
static bool parse_real(const std::string& token, T (*to_value)(const char*, char**), T* out) {
  std::string text;
  // Keeps out forms that strtod and strtof would accept, such as "nan", "inf" and hexadecimal.
  if (!decimal_real_text(token, &text)) return false;
  const T value = to_value(text.c_str(), nullptr);
  // An overflowing conversion gives infinity, so "1e400" is refused as a double.
  if (!std::isfinite(value)) return false;
  *out = value;
  return true;
}

bool card_parse_real(const std::string& token, double* out) {
  return parse_real<double>(token, std::strtod, out);
}

// Converts with strtof, so the finite test applies to the range of float: "1e39" is refused here
// but accepted by card_parse_real.
bool card_parse_float(const std::string& token, float* out) {
  return parse_real<float>(token, std::strtof, out);
}

void convert_card_value(_BLOCKED_FILE* file, _CARD_TARGET target) {
  const size_t pos = static_cast<size_t>(card_token_pos);
  // The address is cast by kind below, so a target that differs from the template would have a
  // value of the wrong type written through it.
  QVX_CHECK(pos < card_format.size() && card_format[pos] == target.kind);
  const bool present = pos < card_tokens.size();
  const std::string token = present ? card_tokens[pos] : std::string();
  bool converted = true;
  switch (target.kind) {
    case 'i':
      // A missing value takes the normal path as the text "0"; an empty token would be refused.
      converted = card_parse_int(present ? token : "0", static_cast<int32_t*>(target.address));
      break;
    case 'd':
      converted = card_parse_real(present ? token : "0", static_cast<double*>(target.address));
      break;
    case 'f':
      converted = card_parse_float(present ? token : "0", static_cast<float*>(target.address));
      break;
    default:
      *static_cast<std::string*>(target.address) = token;
      break;
  }
  // card_error throws, so card_token_pos moves on only after a successful conversion.
  if (!converted) card_error(file);
  ++card_token_pos;
}

bool read_card_values_list(_BLOCKED_FILE* file, const char* format, const _CARD_TARGET* targets,
                           size_t count) {
  if (!next_card(file)) card_error(file);
  // Echoed before the conversion, so that a bad card stands in the output just ahead of its error
  // report.
  echo_text(card_line_buffer);
  split_current_card();
  // Also puts card_token_pos back to 0, which the conversions below start from.
  set_card_format(format);
  for (size_t i = 0; i < count; ++i) convert_card_value(file, targets[i]);
  return true;
}

bool read_card(_BLOCKED_FILE* file, std::string& first_token) {
  // Unlike read_card_values_list, the end of the file is reported here without a card number.
  if (!next_card(file)) {
    const std::string text = "input is insufficient.\n";
    echo_text(text);
    throw std::invalid_argument(text);
  }
  split_current_card();
  first_token = card_tokens.empty() ? std::string() : card_tokens[0];
  return true;
}

bool read_single_token_card(_BLOCKED_FILE* file, const std::string& heading, std::string& value) {
  read_card(file, value);
  // Refuses a blank card as well as a value with blanks inside, and nothing is echoed in that
  // case.
  if (card_tokens.size() != 1) card_error(file);
  echo_text(heading);
  echo_text(value);
  echo_text("\n");
  return true;
}

void write_card_heading(const std::string& text) { echo_text(text); }

void read_card_int_list(_BLOCKED_FILE* file, int32_t count, int32_t* out) {
  int32_t filled = 0;
  while (filled < count) {
    if (!next_card(file)) card_error(file);
    echo_text(card_line_buffer);
    split_current_card();
    // Checked before anything is stored, so out is never written beyond count: with 3 of 5 values
    // filled, a card of three tokens is refused.
    if (card_tokens.size() > static_cast<size_t>(count - filled)) card_error(file);
    for (const std::string& token : card_tokens)
      if (!card_parse_int(token, &out[filled++])) card_error(file);
  }
}

void refuse_count_beyond_input(_BLOCKED_FILE* file, int64_t count) {
  // Halving the bytes left avoids the overflow that doubling a large count could cause. With 100
  // bytes left, a count of 50 passes and 51 does not.
  if (count > blocked_bytes_left(file) / 2) card_error(file);
}

bool card_file_has_value_card(_BLOCKED_FILE* file) {
  QVX_CHECK(file != nullptr && file->stream != nullptr);
  std::fpos_t position;
  QVX_CHECK(std::fgetpos(file->stream, &position) == 0);
  // A local buffer, so that looking ahead does not disturb the current card.
  char line[CARD_LENGTH + 1];
  bool found = false;
  while (std::fgets(line, sizeof(line), file->stream) != nullptr) {
    // A blank line counts as a value card here, just as it does in next_card.
    if (line[0] != '*') {
      found = true;
      break;
    }
  }
  // The search may have run into the end of the file; clearing that state and going back lets the
  // next read proceed as if nothing had been looked at.
  std::clearerr(file->stream);
  QVX_CHECK(std::fsetpos(file->stream, &position) == 0);
  return found;
}

static std::string card_error_text(const _BLOCKED_FILE* file) {
  return "Error in card No." + std::to_string(file->card_counter) + " in file " + file->name +
         "\n Job stops.\n";
}

void card_error(_BLOCKED_FILE* file) {
  const std::string text = card_error_text(file);
  echo_text(text);
  // Flushed before the throw, so that the report is out even if the program ends without closing
  // the stream.
  if (FILE* stream = echo_stream()) std::fflush(stream);
  throw std::invalid_argument(text);
}

void card_error_2(_BLOCKED_FILE* file) {
  const std::string text = card_error_text(file);
  write_check_message(text);
  throw std::invalid_argument(text);
}

void card_file_begin(_BLOCKED_FILE* file) {
  // Reset before the test for an open check file, because error reports need the count in either
  // case.
  file->card_counter = 0;
  if (check_file == nullptr || check_file->stream == nullptr) return;
  std::fputs("* File ", check_file->stream);
  std::fputs(file->name, check_file->stream);
  std::fputs(" start. *\n", check_file->stream);
}

void card_file_end(_BLOCKED_FILE* file) {
  if (check_file == nullptr || check_file->stream == nullptr) return;
  std::fputs("\n* File ", check_file->stream);
  std::fputs(file->name, check_file->stream);
  std::fprintf(check_file->stream, " end *  %d cards are read.\n\n\n", file->card_counter);
  std::fflush(check_file->stream);
}

// The cast matters: std::isspace is undefined for a negative char, which bytes above 127 can be.
static bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trim_string(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && is_space(text[first])) ++first;
  while (last > first && is_space(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::vector<std::string> split_card(const std::string& text, char delimiter) {
  std::string line = text;
  for (char& c : line)
    if (c == '\t') c = ' ';
  // The added delimiter closes the last piece, which the loop would otherwise never store.
  line += delimiter;
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : line) {
    if (c == delimiter) {
      if (!piece.empty()) pieces.push_back(piece);
      // White space other than the delimiter is dropped even inside a piece: with ',' the text "1
      // 2,3" gives "12" and "3".
      piece.clear();
    } else if (!is_space(c)) {
      piece += c;
    }
  }
  return pieces;
}

static int32_t list_int(const std::string& piece) {
  const std::string token = trim_string(piece);
  int32_t value = 0;
  if (card_parse_int(token, &value)) return value;
  // A well-formed integer that does not fit is a range failure.
  std::string digits = token;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.erase(0, 1);
  // Only picks the message: "99999999999" is out of range, while "4x" or an empty piece is
  // invalid.
  const bool all_digits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
  fail_invalid_argument(all_digits ? "stoi argument out of range" : "invalid stoi argument");
}

std::vector<int32_t> parse_int_list(const std::string& text) {
  std::vector<int32_t> values;
  const size_t open = text.find('[');
  const size_t close = text.find(']');
  // Without both brackets the whole text has to be one integer, so "[4" fails on its bracket.
  if (open == std::string::npos || close == std::string::npos) {
    values.push_back(list_int(text));
    return values;
  }
  if (close < open) fail_invalid_argument("invalid stoi argument");
  const std::string inside = text.substr(open + 1, close - open - 1);
  size_t start = 0;
  // Equality is allowed so that the text after a trailing comma is visited: for "1,2," start
  // reaches 4, the size, and the empty last piece is dropped.
  while (start <= inside.size()) {
    const size_t comma = inside.find(',', start);
    const std::string piece =
        inside.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const bool last = comma == std::string::npos;
    // "[]" and a trailing comma add nothing; an empty piece between commas fails.
    if (!(last && trim_string(piece).empty())) values.push_back(list_int(piece));
    if (last) break;
    start = comma + 1;
  }
  return values;
}

std::vector<int32_t> card_id_list(_BLOCKED_FILE* file, const std::string& text) {
  if (text.size() > 103) card_error(file);
  std::vector<int32_t> ids;
  // Any failure of the parser becomes a card error, which names the file and the card.
  try {
    ids = parse_int_list(text);
  } catch (const std::exception&) {
    card_error(file);
  }
  if (ids.empty()) card_error(file);
  return ids;
}

std::ptrdiff_t read_line(char** buffer, size_t* capacity, FILE* stream) {
  if (buffer == nullptr || capacity == nullptr || stream == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // The first character is read before anything is allocated, so at the end of the stream the
  // caller's buffer stays as it was.
  int c = std::fgetc(stream);
  if (c == EOF) return -1;
  if (*buffer == nullptr) {
    *buffer = static_cast<char*>(std::malloc(256));
    if (*buffer == nullptr) return -1;
    *capacity = 256;
  }
  size_t length = 0;
  while (c != EOF) {
    // Keeps one byte free for the closing NUL: a buffer of 256 grows to 320 once it holds 255
    // characters.
    if (length + 1 >= *capacity) {
      size_t grown = *capacity + *capacity / 4;
      // Growing by a quarter adds nothing to a capacity below 4, so a small buffer from the caller
      // jumps to 256.
      if (grown < 256) grown = 256;
      char* larger = static_cast<char*>(std::realloc(*buffer, grown));
      // A failed realloc leaves the old block valid, and *buffer still points to it for the caller
      // to free.
      if (larger == nullptr) return -1;
      *buffer = larger;
      *capacity = grown;
    }
    (*buffer)[length++] = static_cast<char>(c);
    if (c == '\n') break;
    c = std::fgetc(stream);
  }
  (*buffer)[length] = '\0';
  return static_cast<std::ptrdiff_t>(length);
}

char* read_noncomment_line(char* buffer, int32_t size, FILE* stream) {
  char* result = nullptr;
  do {
    // At the end of the stream fgets leaves the buffer unchanged. Without this blank, the '*' of a
    // preceding comment line would still be there and the loop would not end.
    buffer[0] = ' ';
    result = std::fgets(buffer, size, stream);
  } while (buffer[0] == '*');
  return result;
}

bool file_eof(_BLOCKED_FILE* file) {
  if (file == nullptr || file->stream == nullptr) return true;
  // True only once a read has run into the end, not already when the last line has been taken.
  return std::feof(file->stream) != 0;
}

bool is_flag(int32_t value) { return value == 0 || value == 1; }

void free_card_reader() {
  clear_card_values();
  card_line_buffer[0] = '\0';
  card_line.clear();
  card_tokens.clear();
  card_format.clear();
  card_token_pos = 0;
  // The stream is only forgotten, not closed; closing it is left to its owner.
  card_echo_file = nullptr;
}
