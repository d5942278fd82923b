// The formula language: compile a definition text once into a formula set, then evaluate
// the set's main function (and its derivative) at the caller's point many times.
//
// Compiling and evaluating share process-wide machine state: sets may be evaluated one after
// another in any order, never one inside another, never while a compile runs, and only on one
// thread at a time (outside parallel regions). Every error of the language is written to
// "stderr" and "check" and thrown as std::logic_error; warnings are written and compiling goes
// on.
#pragma once

#include <json/value.h>

#include <cstdint>

#include "io/files.h"
#include "parser/formula_types.h"

// Reads a definition block from the card file (lines up to the one holding ";;", comment
// cards starting with '*' skipped, "#...#" comments removed), compiles it with the caller
// variable names (one character each, null when not given) and stores the joined text under
// key in echo (when echo is not null). lines_read receives the number of lines read plus one.
// Returns the set, owned by the caller (free_parsed_functions).
_PARSED_FUNCTIONS* parse_function_definitions(_BLOCKED_FILE* card_file, const char* name1,
                                              const char* name2, const char* name3,
                                              const char* name4, int32_t* lines_read,
                                              Json::Value* echo, const char* key);

// Compiles a definition text given directly (for example the "MATH_EQ" text of the JSON
// input). Comments are not removed: a '#' ends the tokens of its entry. Returns the set, owned
// by the caller.
_PARSED_FUNCTIONS* parse_function_definition_text(const char* text, const char* name1,
                                                  const char* name2, const char* name3,
                                                  const char* name4);

// The real part of the set's main function at the point whose caller variables have the
// values pointed to (in the order of the names; null for a variable not given). When
// derivative_name is not null, *derivative receives d(value)/d(derivative_name); otherwise
// *derivative is left unspecified. An undefined value or derivative, an undefined variable or
// function, and stack errors stop the job (std::logic_error). Allocates nothing.
double evaluate_parsed_function(_PARSED_FUNCTIONS* set, const double* value1, const double* value2,
                                const double* value3, const double* value4,
                                const char* derivative_name, double* derivative);

// Frees the set and everything it owns; the holder becomes null. Null holders accepted.
void free_parsed_functions(_PARSED_FUNCTIONS** holder);

// Frees the machine's evaluation stack; the next compile allocates it again.
void free_parser_stack();

// Forgets the text of the last evaluated set (the set keeps its text).
void free_parser_buffer();
