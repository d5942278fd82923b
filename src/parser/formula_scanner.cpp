// Scanner of the formula language: cuts the entry being compiled into tokens.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "parser/formula_internal.h"

// Cuts the text held in parser_line into an array of tokens in one pass from left to right, and
// answers questions about those tokens. A token records a start and a length in the entry text
// instead of a copy, so it can be read only while parser_line still holds that text. Constants are
// converted during the scan. scan_entry_tokens has to run before token_at and the tests on tokens,
// and a character or constant it cannot accept is reported through the parser error functions.
static constexpr int32_t TOKEN_GROWTH = 400;

// The returned pointer holds only until the next append, which may move the array.
static _PARSER_TOKEN* append_token(int32_t start, int32_t length, int32_t is_word) {
  _PARSER_LINE* line = parser_line;
  // Grows one slot early: with a capacity of 400 the array is enlarged when token_count is 399.
  // The buffer is kept between entries, since a new scan resets only the count.
  if (line->token_count + 1 >= line->token_capacity) {
    const int32_t capacity = line->token_capacity + TOKEN_GROWTH;
    line->tokens = static_cast<_PARSER_TOKEN*>(checked_realloc(
        line->tokens, sizeof(_PARSER_TOKEN) * static_cast<size_t>(capacity), __FILE__, __LINE__));
    line->token_capacity = capacity;
  }
  _PARSER_TOKEN* token = &line->tokens[line->token_count++];
  *token = _PARSER_TOKEN{};
  token->start = start;
  token->length = length;
  token->is_word = is_word;
  return token;
}

// The cast matters because the ctype functions are undefined for negative values other than EOF,
// which a plain char may hold.
static bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
static bool is_word_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}
static bool is_word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// digits ['.' digits] [('e'|'E') [sign] digit {digit}]; with '.' or an exponent the constant
// is real, otherwise a 32-bit integer. An integer literal beyond the 32-bit range is taken as
// the real number it spells, not wrapped.
static int32_t scan_number(int32_t pos) {
  const char* text = parser_line->text;
  const int32_t start = pos;
  bool is_real = false;
  while (is_digit(text[pos])) ++pos;
  // Digits after the point are optional, so "12." is the real number 12.
  if (text[pos] == '.') {
    is_real = true;
    ++pos;
    while (is_digit(text[pos])) ++pos;
  }
  if (text[pos] == 'e' || text[pos] == 'E') {
    is_real = true;
    ++pos;
    if (text[pos] == '+' || text[pos] == '-') ++pos;
    // An 'e' directly after a number is taken as an exponent, so "2exp" is an error here and not a
    // number followed by a word.
    if (!is_digit(text[pos]))
      parser_error({"*** Parser error: Error in function definition entry:", "\n\t\t\t",
                    parser_line->text, "\n", "Expecting exponent."});
    while (is_digit(text[pos])) ++pos;
  }
  // The copy limits the conversion to the characters scanned. From "0x10" only "0" is converted,
  // while strtod on the full text could read a hexadecimal number.
  const std::string spelled(text + start, static_cast<size_t>(pos - start));
  _PARSER_TOKEN* token = append_token(start, pos - start, 0);
  if (!is_real) {
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // would otherwise turn an integer into a real.
    errno = 0;
    const long long n = std::strtoll(spelled.c_str(), nullptr, 10);
    // 2147483647 stays an integer; 2147483648 fits long long but fails this test and becomes real.
    // No lower bound is needed because a minus sign is a token of its own.
    if (errno == 0 && n <= INT32_MAX) {
      token->constant = make_integer_value(static_cast<int32_t>(n));
      return pos;
    }
  }
  token->constant = make_complex_value(std::strtod(spelled.c_str(), nullptr), 0.0);
  return pos;
}

// "{" re "," im "}" up to the next '}'.
static int32_t scan_complex(int32_t pos) {
  const char* text = parser_line->text;
  const char* close = std::strchr(text + pos, '}');
  if (close == nullptr)
    parser_error_with_entry("*** Parser error: No matching '}' in function definition entry:");
  double re = 0.0;
  double im = 0.0;
  char last = 0;
  // Blanks around the numbers are accepted, so "{1, 2 }" gives re 1 and im 2. The third conversion
  // must meet the brace: "{1,2,3}" stores ',' in last and is refused.
  if (std::sscanf(text + pos + 1, "%lf , %lf %c", &re, &im, &last) != 3 || last != '}')
    parser_error_with_entry(
        "*** Parser error: Invalid complex constant in function definition entry:");
  const int32_t end = static_cast<int32_t>(close - text) + 1;
  _PARSER_TOKEN* token = append_token(pos, end - pos, 0);
  token->constant = make_complex_value(re, im);
  return end;
}

// The cases have no break and rely on the error calls not returning; returning from a noreturn
// function is undefined.
[[noreturn]] static void refuse_character(char c) {
  switch (c) {
    case '^':
      // The message with the entry is written straight to the stream first, so that the error
      // raised next can carry the hint.
      write_error_stream(
          std::string("\n*** Parser error: Invalid character '^' in function definition entry:\n "
                      "\t\t\t ") +
          parser_line->text);
      parser_error({"     Use '**' for power-function."});
    case '~':
      parser_error_with_entry(
          "*** Parser error: Invalid character '~' in function definition entry:");
    case '?':
      parser_error_with_entry(
          "*** Parser error: Invalid character '?' in function definition entry:");
    case '$':
      parser_error_with_entry(
          "*** Parser error: Invalid character '$' in function definition entry:");
    case '&':
      parser_error_with_entry(
          "*** Parser error: Invalid character '&' in function definition entry:");
    case '|':
      parser_error_with_entry(
          "*** Parser error: Invalid character '|' in function definition entry:");
    case '>':
      parser_error_with_entry(
          "*** Parser error: nvalid character '>' in function definition entry:");
    default: {
      const char shown[2] = {c, 0};
      parser_error({"*** Parser error: Error in function definition entry:\n\t\t\t",
                    parser_line->text, "\n", "Invalid character: '", shown, "'"});
    }
  }
}

void scan_entry_tokens() {
  const char* text = parser_line->text;
  parser_line->token_count = 0;
  int32_t pos = 0;
  for (;;) {
    while (std::isspace(static_cast<unsigned char>(text[pos])) != 0) ++pos;
    const char c = text[pos];
    // The test for the terminator must come before the strchr below, which would also find '\0' in
    // its set and run the scan past the end.
    if (c == '\0' || c == ';' || c == '#') break;
    if (is_word_start(c)) {
      const int32_t start = pos;
      while (is_word_char(text[pos])) ++pos;
      append_token(start, pos - start, 1);
    } else if (is_digit(c) || c == '.') {
      pos = scan_number(pos);
    } else if (c == '{') {
      pos = scan_complex(pos);
    } else if (c == '*' && text[pos + 1] == '*') {
      // Tested ahead of the single characters, otherwise "a**b" would give two '*' tokens.
      append_token(pos, 2, 1);
      pos += 2;
    } else if (std::strchr("!%()*+,-/:<=[]", c) != nullptr) {
      // These are one-character tokens, so "<=" comes out as '<' followed by '='.
      append_token(pos, 1, 1);
      ++pos;
    } else {
      refuse_character(c);
    }
  }
  // The end token: length 0 at the end position; not counted.
  append_token(pos, 0, 1);
  // For "a+1" the count is 3 and the end token sits at index 3, in the slot append_token left
  // available.
  --parser_line->token_count;
}

const _PARSER_TOKEN& token_at(int32_t i) {
  // An index outside the entry yields the end token, so looking ahead or behind needs no bounds
  // check by the caller.
  if (i < 0 || i > parser_line->token_count) i = parser_line->token_count;
  return parser_line->tokens[i];
}

std::string_view token_text(const _PARSER_TOKEN& token) {
  return std::string_view(parser_line->text + token.start, static_cast<size_t>(token.length));
}

// A constant matches no text, even its own spelling.
bool token_equals(const _PARSER_TOKEN& token, const char* text) {
  return token.is_word != 0 && token_text(token) == text;
}

bool is_number_token(const _PARSER_TOKEN& token) { return token.is_word == 0; }

bool is_word_token(const _PARSER_TOKEN& token) {
  // The length test keeps out the end token, whose start lies on the character that stopped the
  // scan.
  return token.is_word != 0 && token.length > 0 && is_word_start(parser_line->text[token.start]);
}

bool is_operand_token(const _PARSER_TOKEN& token) {
  return is_number_token(token) || is_word_token(token);
}

bool is_caller_variable_token(const _PARSER_TOKEN& token) {
  if (!is_word_token(token) || current_parser_variables == nullptr) return false;
  const std::string_view name = token_text(token);
  // Unused slots have an empty name and are skipped.
  for (const auto& caller_name : current_parser_variables->names)
    if (caller_name[0] != '\0' && name == caller_name) return true;
  return false;
}

void copy_str(char* destination, const _PARSER_TOKEN& token, int32_t size) {
  // One byte is reserved for the terminator: a size of 50 takes at most 49 characters.
  if (token.length >= size)
    parser_fatal("*** Parser error: 'str' buffer overflow in 'copy_str()'.");
  std::memcpy(destination, parser_line->text + token.start, static_cast<size_t>(token.length));
  destination[token.length] = '\0';
}
