// Records of the formula language: values, compiled actions, user functions and variables,
// ranges of definition, and the formula set that owns them.
#pragma once

#include <cstdint>

// A name holds at most 49 characters; its buffer leaves room for the terminator.
constexpr int PARSER_NAME_LIMIT = 50;
constexpr int PARSER_MAX_PARAMETERS = 5;
constexpr int PARSER_CALLER_VARIABLES = 4;
constexpr int PARSER_STACK_SIZE = 100;
// Expressions (function bodies and constant expressions) one definition text may compile.
constexpr int PARSER_WORKSPACE_SLOTS = 100;
// One entry of a definition text, its ';' included, holds at most 199 characters.
constexpr int PARSER_ENTRY_SIZE = 200;
// Range limits given by name hold at most 19 characters.
constexpr int PARSER_RANGE_NAME_LIMIT = 20;

enum PARSER_VALUE_TYPE : int32_t { PARSER_INTEGER = 0, PARSER_COMPLEX = 1 };

// One value of the machine: a wrapping 32-bit integer or a complex number, with its derivative
// with respect to the variable of differentiation (meaningful only while one is requested).
struct _PARSER_VALUE {
  int32_t type;       // PARSER_VALUE_TYPE
  int32_t int_value;  // content of an integer
  double re;          // content of a complex value
  double im;
  double derivative;
};

struct _USER_FUNCTION;
struct _USER_VARIABLE;

// One compiled action: an index into parser_ops and its argument (a constant for pushc, a
// variable for push, a function for pushd, call and calln).
struct _PARSER_ACTION {
  int32_t operation;
  _PARSER_VALUE constant;
  _USER_VARIABLE* variable;
  _USER_FUNCTION* function;
};

// A flat program for the stack machine. The array is trimmed to count once compiled.
struct _ACTION_LIST {
  int32_t count;
  int32_t capacity;
  _PARSER_ACTION* actions;
};

// One range of definition [lower <(=) variable <(=) upper].
struct _RANGE {
  char variable[8];
  double lower;
  double upper;
  int32_t has_lower;
  int32_t has_upper;
  int32_t lower_inclusive;
  int32_t upper_inclusive;
};

// Ranges of one function, at most one per variable.
struct _RANGE_LIST {
  int32_t count;
  _RANGE** ranges;
};

struct _USER_FUNCTION {
  _USER_FUNCTION* next;
  char name[PARSER_NAME_LIMIT + 1];
  _ACTION_LIST* body;                              // null until defined
  _PARSER_VALUE arguments[PARSER_MAX_PARAMETERS];  // of the call under way
  int32_t variable_count;
  _RANGE_LIST* ranges;  // null when none
  int32_t plain_call;   // 0 when first met in a composed call
};

struct _USER_VARIABLE {
  _USER_VARIABLE* next;
  char name[PARSER_NAME_LIMIT + 1];
  int32_t undefined;  // 1 until a value is stored
  _PARSER_VALUE value;
};

// The caller's variables of a formula set: one-character names ("" when not given) and the
// pointers to their current values, stored by each evaluation.
struct _PARSER_VARIABLES {
  char names[PARSER_CALLER_VARIABLES][2];
  const double* values[PARSER_CALLER_VARIABLES];
  // The set's variable of each name (null when the set does not use it), found once after
  // compiling so that an evaluation does not search the variable list by name.
  _USER_VARIABLE* records[PARSER_CALLER_VARIABLES];
};

struct _PARSER_WORKSPACE {
  int32_t count;  // expressions compiled for the set
};

// A compiled definition text. Owns everything it points to.
struct _PARSED_FUNCTIONS {
  _USER_FUNCTION* main_function;
  _USER_FUNCTION* function_list;
  _USER_VARIABLE* variable_list;
  _PARSER_VARIABLES* caller_variables;
  _PARSER_WORKSPACE* workspace;
  char* text;
};

// A token of the entry being compiled. Words and operator characters have is_word 1, numeric
// and complex constants 0 (with constant set).
struct _PARSER_TOKEN {
  int32_t is_word;
  _PARSER_VALUE constant;
  int32_t start;
  int32_t length;
};

// The entry being compiled and its tokens; after the last token one more token of length 0
// marks the end.
struct _PARSER_LINE {
  char text[PARSER_ENTRY_SIZE];
  _PARSER_TOKEN* tokens;
  int32_t token_count;
  int32_t token_capacity;
};
