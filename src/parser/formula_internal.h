// Process-wide state of the formula machine and the operations its compiler, stack machine
// and ranges share. Not for use outside src/parser.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "parser/formula_types.h"

// ---- Machine state (parser_state.cpp) ----
extern _PARSER_VALUE* parser_stack;  // PARSER_STACK_SIZE values, from the first compile on
extern int32_t parser_stack_top;     // index of the top value, -1 when empty
extern int32_t parser_undefined;
extern int32_t derivative_undefined;
extern int32_t derivative_unavailable;
extern const char* evaluation_text;  // text of the set being evaluated; null while compiling
extern _PARSER_VARIABLES* current_parser_variables;
extern _USER_FUNCTION* first_user_function;
extern _USER_VARIABLE* first_user_variable;
extern int32_t parser_compiling;  // 1 while a definition text is compiled
extern int32_t parser_call_depth;
// Deepest nesting of user-function calls one evaluation may reach. Ranges make recursive
// definitions meaningful, so recursion is allowed up to this depth and stops the job beyond it
// instead of exhausting the native stack.
constexpr int32_t PARSER_CALL_DEPTH_LIMIT = 1000;
// User-function calls one evaluation may make in all. A function that calls itself twice at each
// level within its depth limit needs 2**depth calls, which no job could wait for; a hundred
// thousand calls take milliseconds.
extern int32_t parser_call_count;
constexpr int32_t PARSER_CALL_COUNT_LIMIT = 100000;
constexpr double PARSER_PI = 3.141592653589793;

// ---- Compiler state (valid during one compile) ----
extern _PARSER_LINE* parser_line;
extern int32_t token_index;
extern char dummy_names[PARSER_MAX_PARAMETERS][PARSER_NAME_LIMIT];
extern int32_t dummy_count;
extern _USER_FUNCTION* defining_function;
extern int32_t call_argument_count;
extern _PARSER_WORKSPACE* current_workspace;
// The action list being built, freed when a compile fails part-way.
extern _ACTION_LIST* compiling_list;

// Allocates the stack and the "PI" template on first use.
void ensure_parser_machine();
// A fresh copy of the "PI" variable.
_USER_VARIABLE* copy_pi_variable();

// ---- Reports (parser_state.cpp) ----
// "\n", each non-empty piece, "\n"; to "stderr" and "check", then std::logic_error.
[[noreturn]] void parser_error(std::initializer_list<std::string_view> pieces);
// As parser_error, but compiling goes on.
void parser_warning(std::initializer_list<std::string_view> pieces);
// message, "\t\t\t", the entry being compiled.
[[noreturn]] void parser_error_with_entry(std::string_view message);
// message, "\n".
[[noreturn]] void parser_fatal(std::string_view message);
// Text to the error stream alone (flushed).
void write_error_stream(const std::string& text);
// The entry being compiled ("" outside a compile).
const char* current_entry_text();

// ---- Tokens (formula_scanner.cpp) ----
void scan_entry_tokens();
// The token at index i; indices past the end give the end token (length 0).
const _PARSER_TOKEN& token_at(int32_t i);
std::string_view token_text(const _PARSER_TOKEN& token);
bool token_equals(const _PARSER_TOKEN& token, const char* text);
bool is_number_token(const _PARSER_TOKEN& token);
bool is_word_token(const _PARSER_TOKEN& token);
bool is_operand_token(const _PARSER_TOKEN& token);
bool is_caller_variable_token(const _PARSER_TOKEN& token);
// Copies the token's text; a token of size characters or more stops the compile.
void copy_str(char* destination, const _PARSER_TOKEN& token, int32_t size);

// ---- Values and the stack (formula_machine.cpp) ----
inline _PARSER_VALUE make_integer_value(int32_t n) { return {PARSER_INTEGER, n, 0.0, 0.0, 0.0}; }
inline _PARSER_VALUE make_complex_value(double re, double im) {
  return {PARSER_COMPLEX, 0, re, im, 0.0};
}
inline double real(const _PARSER_VALUE& v) {
  return v.type == PARSER_INTEGER ? static_cast<double>(v.int_value) : v.re;
}
inline double imaginary(const _PARSER_VALUE& v) { return v.type == PARSER_INTEGER ? 0.0 : v.im; }

[[noreturn]] void parser_stack_overflow();
[[noreturn]] void parser_stack_underflow();

inline void push_value(const _PARSER_VALUE& value) {
  if (parser_stack_top >= PARSER_STACK_SIZE - 1) parser_stack_overflow();
  parser_stack[++parser_stack_top] = value;
}
inline _PARSER_VALUE pop_value() {
  if (parser_stack_top < 0) parser_stack_underflow();
  return parser_stack[parser_stack_top--];
}
// When a derivative is requested and d is not 0, the derivative does not exist here.
inline void derivative_is_undefined(const char* name, double d) {
  if (name != nullptr && d != 0.0) derivative_undefined = 1;
}

// Routine of one operation: its action (argument) and the variable of differentiation.
typedef void (*PARSER_ROUTINE)(const _PARSER_ACTION* action, const char* derivative_name);

struct _PARSER_OPERATION {
  const char* name;
  PARSER_ROUTINE routine;
};

enum PARSER_OPERATION_CODE : int32_t {
  OP_PUSH = 0,
  OP_PUSHC,
  OP_PUSHD1,
  OP_PUSHD2,
  OP_PUSHD,
  OP_CALL,
  OP_CALLN,
  OP_UMINUS,
  OP_PLUS,
  OP_MINUS,
  OP_MULT,
  OP_DIV,
  OP_MOD,
  OP_POWER,
  OP_FACTORIAL,
  OP_FIRST_BUILTIN,  // 15: "sin"
  OP_CEIL = 46,
  PARSER_OPERATION_COUNT = 47
};

// The 47 operations in index order, then a null entry.
extern const _PARSER_OPERATION parser_ops[PARSER_OPERATION_COUNT + 1];

// Routines of the built-in functions 15..46 (formula_functions.cpp).
void builtin_sin(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_cos(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_tan(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_asin(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_acos(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_atan(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_atan2(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_sinh(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_cosh(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_tanh(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_asinh(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_acosh(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_atanh(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_abs(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_sgn(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_sqrt(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_exp(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_log10(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_log(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_besj0(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_besj1(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_besy0(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_besy1(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_erf(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_erfc(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_gamma(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_lgamma(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_ibeta(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_igamma(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_rand(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_floor(const _PARSER_ACTION* action, const char* derivative_name);
void builtin_ceil(const _PARSER_ACTION* action, const char* derivative_name);

void execute_action_list(const _ACTION_LIST* list, const char* derivative_name);
// Evaluates the set's main function; see evaluate_parsed_function.
double evaluate_function_set(_PARSED_FUNCTIONS* set, const char* derivative_name,
                             double* derivative, int32_t* derivative_undefined_out,
                             int32_t* derivative_unavailable_out);
// Evaluates a constant expression while compiling and frees the list on every path. Returns
// false when the value is undefined.
bool evaluate_constant_expression(_ACTION_LIST* list, _PARSER_VALUE* value);
void free_action_list(_ACTION_LIST** holder);

// ---- Compiler (formula_compiler.cpp) ----
// Index of the built-in operation of that name (15..46), or 0.
int32_t find_builtin_function(std::string_view name);
_PARSED_FUNCTIONS* compile_definitions(const char* text);
_USER_VARIABLE* find_user_variable(std::string_view name);
void free_function_list(_USER_FUNCTION* first);
void free_variable_list(_USER_VARIABLE* first);

// ---- Ranges (formula_ranges.cpp) ----
// 0 when no "[" stands at token i, else the range's length in tokens (syntax verified).
int32_t range_length(int32_t i);
void attach_ranges(_USER_FUNCTION* f, bool main, int32_t parameter_count);
// True when argument value x lies outside range i of the list (a NaN argument makes the
// value undefined and counts as outside).
bool argument_out_of_range(const _RANGE_LIST* list, double x, int32_t i);
bool point_out_of_range(const _RANGE_LIST* list, const _PARSER_VARIABLES* variables);
void free_range_list(_RANGE_LIST** holder);
