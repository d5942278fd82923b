// Process-wide state of the formula machine and the four report forms of the language.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "parser/formula_internal.h"

// Defines the state shared by compiling and evaluating formulas, prepares the value stack and the
// PI variable on demand, and builds the text of reports. There is one set of this state for the
// whole process, so compilations and evaluations must take turns.
_PARSER_VALUE* parser_stack = nullptr;
// -1 marks an empty stack.
int32_t parser_stack_top = -1;
int32_t parser_undefined = 0;
int32_t derivative_undefined = 0;
int32_t derivative_unavailable = 0;
const char* evaluation_text = nullptr;
_PARSER_VARIABLES* current_parser_variables = nullptr;
_USER_FUNCTION* first_user_function = nullptr;
_USER_VARIABLE* first_user_variable = nullptr;
int32_t parser_compiling = 0;
int32_t parser_call_depth = 0;
int32_t parser_call_count = 0;

_PARSER_LINE* parser_line = nullptr;
int32_t token_index = 0;
char dummy_names[PARSER_MAX_PARAMETERS][PARSER_NAME_LIMIT];
int32_t dummy_count = 0;
_USER_FUNCTION* defining_function = nullptr;
int32_t call_argument_count = 0;
_PARSER_WORKSPACE* current_workspace = nullptr;
_ACTION_LIST* compiling_list = nullptr;

static _USER_VARIABLE pi_variable;
static bool pi_variable_ready = false;

// May be called repeatedly. The two parts have separate guards, so a stack released by
// free_parser_stack is allocated again while PI is left as it is.
void ensure_parser_machine() {
  if (parser_stack == nullptr) parser_stack = QVX_CALLOC(_PARSER_VALUE, PARSER_STACK_SIZE);
  if (!pi_variable_ready) {
    std::memset(&pi_variable, 0, sizeof pi_variable);
    std::strcpy(pi_variable.name, "PI");
    pi_variable.undefined = 0;
    pi_variable.value = make_complex_value(3.141592653589793, 0.0);
    pi_variable_ready = true;
  }
}

// Returns a new record that the caller owns, with no successor, ready to be linked into a list.
_USER_VARIABLE* copy_pi_variable() {
  ensure_parser_machine();
  _USER_VARIABLE* copy = QVX_CALLOC(_USER_VARIABLE, 1);
  *copy = pi_variable;
  copy->next = nullptr;
  return copy;
}

void free_parser_stack() {
  free_and_null(&parser_stack);
  parser_stack_top = -1;
}

// Only forgets the pointer; the text is not released here.
void free_parser_buffer() { evaluation_text = nullptr; }

const char* current_entry_text() { return parser_line != nullptr ? parser_line->text : ""; }

void write_error_stream(const std::string& text) {
  // Falls back to stderr while no error stream is set.
  FILE* stream = error_stream != nullptr ? error_stream : stderr;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Frames the pieces with newlines: "a", "" and "b" become "\nab\n".
static std::string join_pieces(std::initializer_list<std::string_view> pieces) {
  std::string text = "\n";
  for (std::string_view piece : pieces)
    if (!piece.empty()) text.append(piece.data(), piece.size());
  text += "\n";
  return text;
}

void parser_error(std::initializer_list<std::string_view> pieces) {
  fail_logic_error(join_pieces(pieces));
}

void parser_warning(std::initializer_list<std::string_view> pieces) {
  write_failure_message(join_pieces(pieces));
}

// Puts three tabs and the current entry after the message, and unlike join_pieces adds no newline.
void parser_error_with_entry(std::string_view message) {
  std::string text(message);
  text += "\t\t\t";
  text += current_entry_text();
  fail_logic_error(text);
}

void parser_fatal(std::string_view message) {
  std::string text(message);
  text += "\n";
  fail_logic_error(text);
}
