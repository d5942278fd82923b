// The card reader of the control input's text form, shared by every block
// reader of every subsystem, and small text helpers for card files.
//
// A card file is a text file of lines ("cards"). A line whose very first
// character is '*' is a heading or comment and is skipped; every other line
// is a value card whose values are separated by blanks or tabs and come in
// the fixed order the block's reader knows. A card holds at most
// CARD_LENGTH characters; a longer line is taken in pieces, each a card.
//
// Calling convention of a block reader in card mode:
//   std::fputs("* RLS_NO *\n", card_echo_file);           // heading, as text
//   read_card_values(input_card_file, "%d %lf", &card_values.ints[0],
//                    &card_values.reals[0]);               // next value card
//   if (!is_flag(card_values.ints[0])) card_error(input_card_file);
//   input_json["1_Block"]["KEY"] = card_values.ints[0];    // converted document
// A value missing at the end of a card reads as 0 (a text as empty), extra
// values are ignored, and a token that is not entirely a number of the
// wanted kind ends the job through card_error: no card is ever half-read.
//
// Job thread only; the state below is process-wide and not re-entrant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/files.h"

constexpr int32_t CARD_LENGTH = 2000;
constexpr int32_t CARD_INT_SLOTS = 12;
constexpr int32_t CARD_REAL_SLOTS = 13;

// The scratch slots every block reader passes its values through: converted
// or read into a slot, range-checked there, then copied into the reader's
// own record. The input driver clears them before each block, so a reader
// never sees values an earlier block left.
struct _CARD_VALUES {
  int32_t ints[CARD_INT_SLOTS];
  double reals[CARD_REAL_SLOTS];
};
extern _CARD_VALUES card_values;

// All slots to 0.
void clear_card_values();

// Card state: one card is current at a time.
extern char card_line_buffer[CARD_LENGTH + 1];  // raw line with its newline
extern std::string card_line;                   // the card without its newline
extern std::vector<std::string> card_tokens;    // tokens of the current card
extern std::string card_format;                 // template: 'i', 'd', 'f', 's'
extern int32_t card_token_pos;                  // next token to convert
// Where headings and value cards are echoed: the stream of "check" while
// the control input is read (set by the input driver). Reports fall back to
// "check" while it is null.
extern FILE* card_echo_file;

void set_echo_file(FILE* stream);

// One typed target of a card conversion. The template letter of its
// position must name the same type: 'i' int32_t, 'd' double, 'f' float,
// 's' std::string.
struct _CARD_TARGET {
  char kind;
  void* address;
};
inline _CARD_TARGET card_target(int32_t* target) { return {'i', target}; }
inline _CARD_TARGET card_target(double* target) { return {'d', target}; }
inline _CARD_TARGET card_target(float* target) { return {'f', target}; }
inline _CARD_TARGET card_target(std::string* target) { return {'s', target}; }

// Builds card_format from a printf-like format and sets card_token_pos to 0:
// each 'd' gives 'i' (int32), "lf" gives 'd' (double), any other 'f' gives
// 'f' (float), each 's' gives 's' (text); other characters give nothing
// ("%ld" is an int32, "%lf %ld %s" gives "dis").
void set_card_format(const std::string& format);

// Reads the next value card of file, echoes it raw to card_echo_file,
// splits it into card_tokens and converts one token per target in column
// order by format. Returns true. Ends the job through card_error(file) when
// the file has no further value card, and when a token is not entirely a
// number of its kind (card_parse_int / card_parse_real). A target whose type
// differs from its template letter is a program fault (QVX_CHECK).
bool read_card_values_list(_BLOCKED_FILE* file, const char* format, const _CARD_TARGET* targets,
                           size_t count);

template <typename... T>
bool read_card_values(_BLOCKED_FILE* file, const char* format, T*... targets) {
  const std::array<_CARD_TARGET, sizeof...(T)> list = {card_target(targets)...};
  return read_card_values_list(file, format, list.data(), list.size());
}

// Converts the token at card_token_pos into target by the template letter at
// the same position and advances card_token_pos. A missing token reads as 0
// (text: empty). A token that does not convert ends the job through
// card_error(file). For readers that take a card with read_card and then
// call set_card_format themselves.
void convert_card_value(_BLOCKED_FILE* file, _CARD_TARGET target);
template <typename T>
void convert_card_value(_BLOCKED_FILE* file, T* target) {
  convert_card_value(file, card_target(target));
}

// Full-match conversions of one card token; false (out untouched) unless the
// whole token is the number. Integers: optional sign and decimal digits, in
// the int32 range. Reals: optional sign, digits with an optional point, and
// an optional exponent introduced by e, E, d or D (the Fortran double
// exponent "1.5D+03" is 1500); the value must be finite in the target type.
// No blanks, no "nan", "inf" or hexadecimal forms.
bool card_parse_int(const std::string& token, int32_t* out);
bool card_parse_real(const std::string& token, double* out);
bool card_parse_float(const std::string& token, float* out);

// Reads the next value card without echo, fills card_line and card_tokens
// and gives its first token (empty when none); card_format is untouched.
// Returns true. At the end of the file: "input is insufficient.\n" to
// card_echo_file and std::invalid_argument with that text.
bool read_card(_BLOCKED_FILE* file, std::string& first_token);

// read_card; the card must hold exactly one token, else card_error. Then
// echoes heading (when not empty), the value and a line end.
bool read_single_token_card(_BLOCKED_FILE* file, const std::string& heading, std::string& value);

// Writes a block's heading text to card_echo_file (to "check" while no echo
// stream is set), as text, never as a format.
void write_card_heading(const std::string& text);

// Reads a list of count integers that may spread over any number of value
// cards (several per card, one list over several cards): each card is
// echoed raw and its tokens converted in order into out[0..count-1]. A
// token that is not an integer, more tokens than count, or the end of the
// file before the list is full: card_error(file). count 0 reads nothing.
void read_card_int_list(_BLOCKED_FILE* file, int32_t count, int32_t* out);

// Refuses (card_error) a count read from file that the rest of the file
// cannot hold: every item takes at least two bytes (a digit and a
// separator). Called before the count sizes anything, so that a corrupt
// count is a card error rather than a giant allocation. A stream whose size
// is unknown (a pipe) bounds nothing.
void refuse_count_beyond_input(_BLOCKED_FILE* file, int64_t count);

// True when a value card follows in file; the stream position and the card
// counter are left as they were.
bool card_file_has_value_card(_BLOCKED_FILE* file);

// Report of a bad card: "Error in card No." + card counter + " in file " +
// name + "\n Job stops.\n" written to card_echo_file, then
// std::invalid_argument with that text (exit code 1). card_error_2 writes
// the text to "check" itself.
[[noreturn]] void card_error(_BLOCKED_FILE* file);
[[noreturn]] void card_error_2(_BLOCKED_FILE* file);

// Start banner "* File <name> start. *\n" in "check" (card counter to 0);
// end banner "\n* File <name> end *  <n> cards are read.\n\n\n", flushed.
void card_file_begin(_BLOCKED_FILE* file);
void card_file_end(_BLOCKED_FILE* file);

// text without leading and trailing white space.
std::string trim_string(const std::string& text);

// Tabs become blanks; text is cut at each delimiter, white space is removed
// from every piece and empty pieces are dropped.
std::vector<std::string> split_card(const std::string& text, char delimiter);

// "[1, 2,3]" -> {1, 2, 3}; "x = [4]" -> {4}; "7" -> {7}; "[]" -> {}; a
// trailing comma adds nothing. Each piece must be entirely an integer
// (blanks around it allowed); otherwise the job ends with
// std::invalid_argument "invalid stoi argument" (or "stoi argument out of
// range"), reported through the failure protocol.
std::vector<int32_t> parse_int_list(const std::string& text);

// The ids of a card's list field ("[1,3]", "7"): a field longer than the 103
// characters a card field holds, one parse_int_list refuses, or an empty
// list is a card error of file.
std::vector<int32_t> card_id_list(_BLOCKED_FILE* file, const std::string& text);

// The POSIX getline contract: one whole line of any length into *buffer
// (malloc'ed, grown as needed; the caller frees it), returns its length or
// -1 at the end of the stream or on bad arguments (errno EINVAL).
std::ptrdiff_t read_line(char** buffer, size_t* capacity, FILE* stream);

// The next line that does not begin with '*' (fgets semantics); null at the
// end of the stream. No counting and no echo.
char* read_noncomment_line(char* buffer, int32_t size, FILE* stream);

// Whether the file's stream is at its end (a closed file counts as ended).
bool file_eof(_BLOCKED_FILE* file);

// The range check of every 0/1 switch of the input.
bool is_flag(int32_t value);

// Restores the start state: slots zero, no current card, no echo stream.
void free_card_reader();
