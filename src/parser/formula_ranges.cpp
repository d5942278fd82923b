// Ranges of definition: [lower <(=) v <(=) upper] before a function definition limits where
// the function is defined; outside, its value and derivative are 0.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "parser/formula_internal.h"

namespace {

// What one "[...]" says, as token indices (-1 when absent).
struct RangeSyntax {
  // Number of tokens including both brackets, or 0 when there is no range.
  int32_t length;
  int32_t lower_index;
  int32_t variable_index;
  int32_t upper_index;
  // The sign is a token of its own and the index points at the operand behind it, so the minus is
  // remembered here and applied once the limit's value is known.
  bool lower_negative;
  bool upper_negative;
  bool lower_inclusive;
  bool upper_inclusive;
};

// Excluding the caller's variables is what tells a limit from the range variable: in "[x<1]" the x
// is not taken for a lower limit.
bool is_limit_operand(const _PARSER_TOKEN& token) {
  return is_operand_token(token) && !is_caller_variable_token(token);
}

[[noreturn]] void range_syntax_error(const char* message) {
  parser_error({"*** Parser error: Unrecognized syntax in range definition at:", "\n\t\t\t",
                current_entry_text(), "\n", message});
}

// Writes the token's position counted from 1, ahead of the syntax report that follows.
void write_position(int32_t index) {
  write_error_stream("\n At position: " + std::to_string(index + 1) + " ");
}

// Checks the syntax and records token positions without evaluating anything. For "[-1<=x<2]" at
// token 0 it finds the lower limit at 2 (negative, inclusive), the variable at 5, the upper limit
// at 7, and length 9.
RangeSyntax parse_range(int32_t i) {
  RangeSyntax r{0, -1, -1, -1, false, false, false, false};
  if (!token_equals(token_at(i), "[")) return r;
  int32_t j = i + 1;
  if (token_equals(token_at(j), "-")) {
    r.lower_negative = true;
    ++j;
  } else if (token_equals(token_at(j), "+")) {
    ++j;
  }
  // The lower limit is optional, so it is accepted only if a "<" follows; otherwise the same token
  // must be the variable. Looking one token ahead is possible at the end too, where token_at gives
  // the end token.
  if (is_limit_operand(token_at(j)) && token_equals(token_at(j + 1), "<")) {
    r.lower_index = j;
    j += 2;
    if (token_equals(token_at(j), "=")) {
      r.lower_inclusive = true;
      ++j;
    }
  }
  if (!is_caller_variable_token(token_at(j))) {
    write_position(j);
    range_syntax_error("x,y,z, or t expected as range variable.");
  }
  r.variable_index = j++;
  if (!token_equals(token_at(j), "<")) {
    // A range with a lower limit alone, such as "[0<x]", ends here with length 5. A bare "[x]"
    // limits nothing and is rejected.
    if (r.lower_index >= 0 && token_equals(token_at(j), "]")) {
      r.length = j - i + 1;
      return r;
    }
    write_position(j);
    range_syntax_error("Please reformulate.");
  }
  ++j;
  if (token_equals(token_at(j), "=")) {
    r.upper_inclusive = true;
    ++j;
  }
  if (token_equals(token_at(j), "-")) {
    r.upper_negative = true;
    ++j;
  } else if (token_equals(token_at(j), "+")) {
    ++j;
  }
  if (!is_limit_operand(token_at(j))) range_syntax_error("upper limit is wrong.");
  r.upper_index = j++;
  if (!token_equals(token_at(j), "]"))
    parser_error_with_entry("*** Parser error: ']' expected in function definition entry:");
  r.length = j - i + 1;
  return r;
}

bool is_parameter_name(std::string_view name, int32_t parameter_count) {
  // Both bounds are needed, since parameter_count may exceed the number of names dummy_names can
  // hold.
  for (int32_t k = 0; k < parameter_count && k < PARSER_MAX_PARAMETERS; ++k)
    if (name == dummy_names[k]) return true;
  return false;
}

// The limit is fixed while compiling: it is a number or the current value of a variable already
// defined, and only the real part is kept. Later changes to that variable do not move the range.
double range_limit_value(int32_t index, int32_t parameter_count) {
  const _PARSER_TOKEN& token = token_at(index);
  if (is_number_token(token)) return real(token.constant);
  const std::string spelled(token_text(token));
  if (!is_word_token(token))
    parser_error({"*** Parser error: In range definition at:", "\n\t\t", current_entry_text(),
                  "\n Wrong range limit at: '", spelled, "'."});
  char name[PARSER_RANGE_NAME_LIMIT];
  copy_str(name, token, PARSER_RANGE_NAME_LIMIT);
  if (is_caller_variable_token(token))
    parser_error({"Parser error: In range definition at:\n\t\t", current_entry_text(),
                  " \n Variable '", name,
                  "': 'extern' variables not allowed in the range definition."});
  // A parameter differs from call to call, whereas the limit is computed just once, so it cannot
  // serve as one.
  if (is_parameter_name(name, parameter_count))
    parser_error({"Parser error: In range definition at:\n\t\t", current_entry_text(),
                  " \n Variable '", name,
                  "': function's variables not allowed in the range definition."});
  const _USER_VARIABLE* variable = find_user_variable(name);
  if (variable == nullptr || variable->undefined != 0)
    parser_error({"*** Parser error: In range definition at:\n\t\t", current_entry_text(),
                  "\n Range variable ('", name,
                  "') should be defined BEFORE the range declaration."});
  return real(variable->value);
}

[[noreturn]] void range_definition_error(const char* message) {
  parser_error(
      {"*** Parser error: In range definition at:", "\n\t\t", current_entry_text(), message});
}

_RANGE* append_range(_USER_FUNCTION* f) {
  if (f->ranges == nullptr) f->ranges = QVX_CALLOC(_RANGE_LIST, 1);
  _RANGE_LIST* list = f->ranges;
  // The array holds pointers, so growing it may move the pointers but not the ranges; a _RANGE*
  // returned earlier remains valid.
  list->ranges = static_cast<_RANGE**>(checked_realloc(
      list->ranges, sizeof(_RANGE*) * static_cast<size_t>(list->count + 1), __FILE__, __LINE__));
  _RANGE* range = QVX_CALLOC(_RANGE, 1);
  // The count rises only after the new range exists, so it never covers an empty slot that
  // free_range_list or a check would read.
  list->ranges[list->count++] = range;
  return range;
}

// A limit belongs to the range only if it is inclusive: for [0<x<=1], 0 is outside and 1 is
// inside. NaN fails every comparison and would pass as inside, so callers test for it first.
bool outside(const _RANGE& r, double x) {
  if (r.has_lower != 0 && (x < r.lower || (x == r.lower && r.lower_inclusive == 0))) return true;
  if (r.has_upper != 0 && (x > r.upper || (x == r.upper && r.upper_inclusive == 0))) return true;
  return false;
}

}  // namespace

int32_t range_length(int32_t i) { return parse_range(i).length; }

void attach_ranges(_USER_FUNCTION* f, bool main, int32_t parameter_count) {
  if (f->plain_call == 0)
    parser_warning({"*** Parser warning: At entry: \n\t\t\t", current_entry_text(),
                    "\n The function '", f->name,
                    "' was previously called in composition with other function(s).\n\t",
                    "Therefore, setting ranges now might lead to wrong results !"});
  // Takes one bracket per turn and leaves token_index on the first token after the last range.
  while (token_equals(token_at(token_index), "[")) {
    const RangeSyntax syntax = parse_range(token_index);
    const std::string name(token_text(token_at(syntax.variable_index)));
    // Duplicates are looked for before the new range is appended, as it would otherwise match
    // itself.
    if (f->ranges != nullptr)
      for (int32_t k = 0; k < f->ranges->count; ++k)
        if (name == f->ranges->ranges[k]->variable)
          parser_error({"*** Parser error: for variable", name, " in range definition at:",
                        "\n\t\t", current_entry_text(), " \n Range defined several times."});
    _RANGE* range = append_range(f);
    std::strncpy(range->variable, name.c_str(), sizeof range->variable - 1);
    const int32_t k = f->ranges->count - 1;
    // For a function other than the main one, range k must name parameter k, because calls test
    // their arguments by position and not by name.
    if (!main && (k >= parameter_count || name != dummy_names[k]))
      range_definition_error(
          " \n Range list differs from function's variables list \n\t\t (check the items' "
          "ORDER as well).");
    if (syntax.lower_index >= 0) {
      range->lower = range_limit_value(syntax.lower_index, parameter_count);
      if (syntax.lower_negative) range->lower = -range->lower;
      range->has_lower = 1;
      range->lower_inclusive = syntax.lower_inclusive ? 1 : 0;
    }
    if (syntax.upper_index >= 0) {
      range->upper = range_limit_value(syntax.upper_index, parameter_count);
      if (syntax.upper_negative) range->upper = -range->upper;
      range->has_upper = 1;
      range->upper_inclusive = syntax.upper_inclusive ? 1 : 0;
    }
    // Compared after the signs are applied. Equal limits are allowed: [1<=x<=1] holds the single
    // point 1.
    if (range->has_lower != 0 && range->has_upper != 0 && range->upper < range->lower)
      range_definition_error(" \n Reversed min-max limits: min > max encountered.");
    token_index += syntax.length;
  }
  // Ranges are all or nothing: a function of two parameters needs two of them. f->ranges is read
  // here, so for such a function a "[" must stand at token_index on entry unless ranges are
  // already attached.
  if (!main && f->ranges->count != parameter_count && f->ranges->count != 0)
    range_definition_error(" \n Range list differs from function's variables list.");
}

bool argument_out_of_range(const _RANGE_LIST* list, double x, int32_t i) {
  // An argument without a range of its own is unrestricted.
  if (i >= list->count) return false;
  if (std::isnan(x)) {
    // The call then pushes 0, but the flag keeps that 0 from being reported as a real result.
    parser_undefined = 1;
    return true;
  }
  return outside(*list->ranges[i], x);
}

bool point_out_of_range(const _RANGE_LIST* list, const _PARSER_VARIABLES* variables) {
  // The point must satisfy every range, so the first one that excludes it settles the answer.
  for (int32_t k = 0; k < list->count; ++k) {
    const _RANGE& range = *list->ranges[k];
    int32_t found = -1;
    // Matches by name, because the main function's ranges may come in any order and cover only
    // some of the variables.
    for (int32_t i = 0; i < PARSER_CALLER_VARIABLES && found < 0; ++i)
      if (variables->values[i] != nullptr && std::strcmp(variables->names[i], range.variable) == 0)
        found = i;
    // A range on a variable the caller did not supply cannot be tested, so it is an error and not
    // treated as satisfied.
    if (found < 0) {
      std::string text = "***Parser error : Wrong function variables in the definition : \n\t\t";
      text += evaluation_text != nullptr ? evaluation_text : "";
      text += "        One or several from:";
      for (int32_t i = 0; i < PARSER_CALLER_VARIABLES; ++i)
        if (variables->values[i] != nullptr) text += variables->names[i];
      text += "expected. \n";
      fail_logic_error(text);
    }
    const double x = *variables->values[found];
    // A point that is not a number lies in no range: the evaluation reports it as undefined.
    if (std::isnan(x)) {
      parser_undefined = 1;
      // The remaining ranges are still tested. If one excludes the point, the driver returns 0
      // without looking at the flag.
      continue;
    }
    if (outside(range, x)) return true;
  }
  return false;
}

void free_range_list(_RANGE_LIST** holder) {
  _RANGE_LIST* list = *holder;
  if (list == nullptr) return;
  // Each range was allocated separately, so they are released one by one before the array that
  // holds their pointers.
  for (int32_t k = 0; k < list->count; ++k) std::free(list->ranges[k]);
  std::free(list->ranges);
  free_and_null(holder);
}
