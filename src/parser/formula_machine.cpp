// The formula stack machine: pushing, user-function calls, arithmetic with forward
// derivatives, the operation table and the evaluation driver.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "parser/formula_internal.h"

namespace {

// Evaluates compiled formulas by running their action lists against one shared value stack,
// carrying a derivative beside each value in the same pass. evaluate_function_set loads the
// caller's variables, checks the main function's ranges and runs its body; user-function calls
// re-enter execute_action_list through run_body. Undefined arithmetic sets a sticky flag and still
// pushes a placeholder, so the stack stays balanced until the driver reads the flag, while
// structural errors throw at once. The stack, flags and call counters are globals, so the drivers
// must reset them first and evaluations must not overlap.
const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// Integers wrap in 32-bit two's complement; the arithmetic is done on unsigned values, where
// wrapping is defined.
int32_t wrap(uint32_t u) { return static_cast<int32_t>(u); }
// Undoes wrap, so -1 becomes 4294967295 and sums, differences and products keep the right low 32
// bits.
uint32_t bits(int32_t n) { return static_cast<uint32_t>(n); }

// A NaN fails both comparisons and so does not fit. This has to be tested before a cast to
// int32_t, because casting an out-of-range double is undefined behaviour.
bool fits_int32(double v) { return v >= -2147483648.0 && v <= 2147483647.0; }

// Ends the evaluation by throwing. evaluation_text is null while compiling, hence the substitution
// of an empty text.
[[noreturn]] void function_definition_error(const char* message, const char* name) {
  parser_error({"*** Parser error: Error in function definition:", "\n\t\t\t",
                text_or_empty(evaluation_text), "\n", message, name});
}

// ---- Pushing ----

void op_push(const _PARSER_ACTION* action, const char* name) {
  _USER_VARIABLE* variable = action->variable;
  // Seeds forward differentiation: the variable named by the caller gets slope 1, other variables
  // get 0, and the later operations combine these slopes by the usual rules.
  if (name != nullptr)
    variable->value.derivative = std::strcmp(variable->name, name) == 0 ? 1.0 : 0.0;
  // During an evaluation an undefined variable is an error. While a definition is compiled it only
  // raises the flag, which makes evaluate_constant_expression return false.
  if (variable->undefined != 0) {
    if (parser_compiling == 0) function_definition_error("Undefined variable: ", variable->name);
    parser_undefined = 1;
  }
  // The push happens even for an undefined variable, so the operation waiting for this operand
  // still finds one.
  push_value(variable->value);
}

void op_pushc(const _PARSER_ACTION* action, const char*) { push_value(action->constant); }

// The argument was stored by op_call or op_calln together with its derivative, which is how the
// chain rule passes through a function call without extra work.
void op_pushd1(const _PARSER_ACTION* action, const char*) {
  push_value(action->function->arguments[0]);
}

void op_pushd2(const _PARSER_ACTION* action, const char*) {
  push_value(action->function->arguments[1]);
}

void op_pushd(const _PARSER_ACTION* action, const char*) {
  // The parameter index comes from the stack, not from the action, so it must have been pushed
  // just before. The check keeps a wrong index from reading beyond the arguments array.
  const _PARSER_VALUE index = pop_value();
  QVX_CHECK(index.type == PARSER_INTEGER && index.int_value >= 0 &&
            index.int_value < PARSER_MAX_PARAMETERS);
  push_value(action->function->arguments[index.int_value]);
}

// ---- Calls ----

void run_body(const _USER_FUNCTION* f, const char* name) {
  // The 1000th nested level still runs and the 1001st throws. The decrement below is skipped when
  // something throws, so both drivers set the depth back to 0 before they start.
  if (++parser_call_depth > PARSER_CALL_DEPTH_LIMIT)
    parser_error({"*** Parser error: Error in evaluating parsed function definition:", "\n\t\t\t",
                  text_or_empty(evaluation_text), "\n",
                  "Too many nested function calls (function calling itself without end ?)"});
  // Unlike the depth, this count is not lowered on return: it limits the total work of one
  // evaluation, which branching recursion can blow up even at a small depth.
  if (++parser_call_count > PARSER_CALL_COUNT_LIMIT)
    parser_error({"*** Parser error: Error in evaluating parsed function definition:", "\n\t\t\t",
                  text_or_empty(evaluation_text), "\n",
                  "Too many function calls (function calling itself more than once at each "
                  "level ?)"});
  // The body finds its arguments in f->arguments and leaves its result on the stack, where the
  // caller of the function expects it.
  execute_action_list(f->body, name);
  --parser_call_depth;
}

void op_call(const _PARSER_ACTION* action, const char* name) {
  _USER_FUNCTION* f = action->function;
  if (f->body == nullptr) function_definition_error("Undefined function: ", f->name);
  // Arguments live in the function record, not on the stack, so a recursive call would overwrite
  // those of the call in progress. The old value is put back on both return paths.
  const _PARSER_VALUE saved = f->arguments[0];
  f->arguments[0] = pop_value();
  if (f->ranges != nullptr) {
    if (f->ranges->count != 1) function_definition_error("Unused range defined.", "");
    // Outside its range the function is 0 with slope 0 and its body is not run. This is what ends
    // a recursive definition: the call that leaves the range makes no further calls.
    if (argument_out_of_range(f->ranges, real(f->arguments[0]), 0)) {
      push_value(make_complex_value(0.0, 0.0));
      f->arguments[0] = saved;
      return;
    }
  }
  run_body(f, name);
  f->arguments[0] = saved;
}

void op_calln(const _PARSER_ACTION* action, const char* name) {
  _USER_FUNCTION* f = action->function;
  if (f->body == nullptr) function_definition_error("Undefined function: ", f->name);
  _PARSER_VALUE saved[PARSER_MAX_PARAMETERS];
  // The whole array is saved, not just the slots in use, since a nested call to the same function
  // may fill it with another number of arguments.
  std::memcpy(saved, f->arguments, sizeof saved);
  // The compiled call pushes the arguments from first to last and then their count, so the count
  // comes off first. A count that is not an integer is treated as 0.
  const _PARSER_VALUE count_value = pop_value();
  const int32_t n = count_value.type == PARSER_INTEGER ? count_value.int_value : 0;
  // Arguments beyond PARSER_MAX_PARAMETERS lie on top and are dropped first, so the stack is
  // cleared of them and the first ones are kept.
  for (int32_t k = PARSER_MAX_PARAMETERS; k < n; ++k) pop_value();
  const int32_t used = n < PARSER_MAX_PARAMETERS ? n : PARSER_MAX_PARAMETERS;
  // The last argument is on top, so the slots are filled from the highest index down.
  for (int32_t i = used - 1; i >= 0; --i) f->arguments[i] = pop_value();
  bool outside = false;
  if (f->ranges != nullptr && n > 0) {
    if (f->ranges->count > used)
      function_definition_error("Range defs.(probably too many range defs.) Please reformulate.",
                                "");
    // Argument i is tested against range i, by position. The loop stops at the first argument that
    // lies outside.
    for (int32_t i = 0; i < f->ranges->count && !outside; ++i)
      outside = argument_out_of_range(f->ranges, real(f->arguments[i]), i);
  }
  if (outside)
    push_value(make_complex_value(0.0, 0.0));
  else
    run_body(f, name);
  std::memcpy(f->arguments, saved, sizeof saved);
}

// ---- Arithmetic ----

void op_uminus(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  // Negation goes through unsigned arithmetic because -(-2147483648) does not fit; it wraps back
  // to -2147483648.
  _PARSER_VALUE r = a.type == PARSER_INTEGER ? make_integer_value(wrap(0u - bits(a.int_value)))
                                             : make_complex_value(-a.re, -a.im);
  if (name != nullptr) r.derivative = -a.derivative;
  push_value(r);
}

// Derivative of a binary operation: 0 unless requested and an operand's derivative is not 0.
bool wants_derivative(const char* name, const _PARSER_VALUE& a, const _PARSER_VALUE& b) {
  // Skipping the rule when both slopes are 0 leaves the 0 set by make_integer_value or
  // make_complex_value, and keeps a constant subexpression from marking the derivative undefined.
  return name != nullptr && (a.derivative != 0.0 || b.derivative != 0.0);
}

void op_plus(const _PARSER_ACTION*, const char* name) {
  // The right operand was pushed last, so it is popped first; subtraction, division, remainder and
  // power depend on this order.
  const _PARSER_VALUE b = pop_value();
  const _PARSER_VALUE a = pop_value();
  _PARSER_VALUE r;
  // The result stays an integer only if both operands are integers, and then it wraps: 2147483647
  // + 1 gives -2147483648. One complex operand turns the result complex.
  if (a.type == PARSER_INTEGER && b.type == PARSER_INTEGER)
    r = make_integer_value(wrap(bits(a.int_value) + bits(b.int_value)));
  else
    r = make_complex_value(real(a) + real(b), imaginary(a) + imaginary(b));
  if (wants_derivative(name, a, b)) r.derivative = a.derivative + b.derivative;
  push_value(r);
}

void op_minus(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE b = pop_value();
  const _PARSER_VALUE a = pop_value();
  _PARSER_VALUE r;
  if (a.type == PARSER_INTEGER && b.type == PARSER_INTEGER)
    r = make_integer_value(wrap(bits(a.int_value) - bits(b.int_value)));
  else
    r = make_complex_value(real(a) - real(b), imaginary(a) - imaginary(b));
  if (wants_derivative(name, a, b)) r.derivative = a.derivative - b.derivative;
  push_value(r);
}

void op_mult(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE b = pop_value();
  const _PARSER_VALUE a = pop_value();
  _PARSER_VALUE r;
  if (a.type == PARSER_INTEGER && b.type == PARSER_INTEGER) {
    r = make_integer_value(wrap(bits(a.int_value) * bits(b.int_value)));
  } else {
    const double xa = real(a), ya = imaginary(a), xb = real(b), yb = imaginary(b);
    // Complex product; for i times i it gives 0*0 - 1*1 = -1 and an imaginary part of 0.
    r = make_complex_value(xa * xb - ya * yb, xa * yb + ya * xb);
  }
  // Product rule on the real parts; the slope carried with a value is a single real number.
  if (wants_derivative(name, a, b)) r.derivative = a.derivative * real(b) + real(a) * b.derivative;
  push_value(r);
}

void op_div(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE b = pop_value();
  const _PARSER_VALUE a = pop_value();
  _PARSER_VALUE r;
  if (a.type == PARSER_INTEGER && b.type == PARSER_INTEGER) {
    // Two integers divide as integers and truncate toward zero, so 7/2 is 3 and -7/2 is -3. A zero
    // divisor has to be caught first because the native division would be undefined behaviour.
    if (b.int_value == 0) {
      parser_undefined = 1;
      r = make_integer_value(0);
    } else if (b.int_value == -1) {
      r = make_integer_value(wrap(0u - bits(a.int_value)));  // INT_MIN / -1 wraps
    } else {
      r = make_integer_value(a.int_value / b.int_value);
    }
  } else {
    const double xa = real(a), ya = imaginary(a), xb = real(b), yb = imaginary(b);
    const double denominator = xb * xb + yb * yb;
    if (xb == 0.0 && yb == 0.0) {
      parser_undefined = 1;
      // The 0 is only a placeholder; the raised flag makes the driver discard the result.
      r = make_complex_value(0.0, 0.0);
    } else if (yb == 0.0) {
      // A real divisor is divided by directly, because its square may overflow. For 1/1e200 the
      // general formula would compute 1e200/infinity = 0 instead of 1e-200.
      r = make_complex_value(xa / xb, ya / xb);
    } else {
      r = make_complex_value((xa * xb + ya * yb) / denominator, (ya * xb - xa * yb) / denominator);
    }
  }
  if (wants_derivative(name, a, b)) {
    const double rb = real(b);
    // The quotient rule divides by the square of the real part, which can be 0 even where the
    // value exists, as with a purely imaginary divisor.
    if (rb == 0.0)
      derivative_undefined = 1;
    else
      r.derivative = (a.derivative * rb - real(a) * b.derivative) / (rb * rb);
  }
  push_value(r);
}

void op_mod(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE b = pop_value();
  const _PARSER_VALUE a = pop_value();
  // Both operands are cut to whole numbers first, so 7.9 mod 3.2 is 7 % 3 = 1. The sign follows
  // the left operand: -7 mod 3 is -1. The result has type PARSER_COMPLEX even for two integers.
  const double ta = std::trunc(real(a));
  const double tb = std::trunc(real(b));
  _PARSER_VALUE r = make_complex_value(0.0, 0.0);
  // Operands beyond the 32-bit range (or not numbers) have no integer remainder here.
  if (!fits_int32(ta) || !fits_int32(tb) || tb == 0.0) {
    parser_undefined = 1;
  } else {
    const int32_t ia = static_cast<int32_t>(ta);
    const int32_t ib = static_cast<int32_t>(tb);
    // Any integer leaves remainder 0 on division by -1, but -2147483648 % -1 overflows natively,
    // so that divisor is answered without dividing.
    r.re = ib == -1 ? 0.0 : static_cast<double>(ia % ib);
  }
  // Of the truncated operands: constant between integers, with jumps at them.
  if (wants_derivative(name, a, b)) derivative_undefined = 1;
  push_value(r);
}

void op_factorial(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE a = pop_value();
  const double x = real(a);
  _PARSER_VALUE r = make_complex_value(1.0, 0.0);
  // 171! and beyond exceed the double range.
  if (std::isnan(x) || x >= 171.0) {
    parser_undefined = 1;
    r.re = 0.0;
  } else {
    // The operand is truncated, so 5.7 gives 5! = 120. Below 2 the loop does not run and the
    // result stays 1.
    const double k = std::trunc(x);
    for (double i = 2.0; i <= k; i += 1.0) r.re *= i;
  }
  // Of the truncated operand: constant between integers, with jumps at them.
  if (name != nullptr && a.derivative != 0.0) derivative_undefined = 1;
  push_value(r);
}

// a^e in wrapping 32-bit arithmetic by squaring.
int32_t integer_power(int32_t a, uint32_t e) {
  uint32_t base = bits(a);
  uint32_t result = 1u;
  // Each turn uses one binary digit of the exponent. For 3^5 (101 in binary) the result takes in
  // 3, skips 9 and takes in 81, giving 243.
  while (e != 0u) {
    if ((e & 1u) != 0u) result *= base;
    base *= base;
    e >>= 1;
  }
  return wrap(result);
}

// Exponentiation by case: integer to integer, zero base, real base to an integer power, and the
// polar form for the rest. The order matters, since the polar form takes ln|a| and relies on the
// zero base having been dealt with.
_PARSER_VALUE power_value(const _PARSER_VALUE& a, const _PARSER_VALUE& b) {
  if (a.type == PARSER_INTEGER && b.type == PARSER_INTEGER) {
    // Covers 0^0, which is the integer 1 here.
    if (b.int_value == 0) return make_integer_value(1);
    // The magnitude is formed unsigned because the absolute value of -2147483648 does not fit in
    // int32_t.
    const uint32_t magnitude = b.int_value < 0 ? 0u - bits(b.int_value) : bits(b.int_value);
    const int32_t p = integer_power(a.int_value, magnitude);
    if (b.int_value > 0) return make_integer_value(p);
    if (p == 0) {
      parser_undefined = 1;
      return make_complex_value(0.0, 0.0);
    }
    // A negative exponent leaves the integers: 2^-3 becomes the complex-typed 0.125.
    return make_complex_value(1.0 / p, 0.0);
  }
  const double xa = real(a), ya = imaginary(a), xb = real(b), yb = imaginary(b);
  if (b.type == PARSER_COMPLEX && xa == 0.0 && ya == 0.0) {
    // Zero to a negative or non-real power has no value. Otherwise 0^0.0 gives 1 and 0^0.5 gives
    // 0.
    if (yb != 0.0 || xb < 0.0) {
      parser_undefined = 1;
      return make_complex_value(0.0, 0.0);
    }
    return make_complex_value(xb == 0.0 ? 1.0 : 0.0, 0.0);
  }
  // Repeated multiplication in effect, so a negative base keeps its sign and no rounding residue
  // appears in the imaginary part: (-2.0)^3 is -8 with imaginary part 0.
  if (a.type == PARSER_COMPLEX && ya == 0.0 && b.type == PARSER_INTEGER) {
    const double p = std::pow(xa, std::fabs(static_cast<double>(b.int_value)));
    if (b.int_value > 0) return make_complex_value(p, 0.0);
    if (p == 0.0) {
      parser_undefined = 1;
      return make_complex_value(0.0, 0.0);
    }
    return make_complex_value(1.0 / p, 0.0);
  }
  // Polar form: |a|^u e^(-v phi) at angle ln|a| v + phi u.
  const double r = a.type == PARSER_INTEGER ? std::fabs(xa) : std::hypot(xa, ya);
  // A negative real base has angle pi. For (-4)^0.5 this gives magnitude 2 and angle pi/2, that is
  // 2i up to rounding.
  const double phi = ya != 0.0 ? std::atan2(ya, xa) : (xa >= 0.0 ? 0.0 : PARSER_PI);
  // The power is taken with the absolute exponent and inverted afterwards, so a magnitude of 0 is
  // noticed before it is divided by.
  double magnitude = std::pow(r, std::fabs(xb));
  if (xb < 0.0) {
    if (magnitude == 0.0) {
      parser_undefined = 1;
      return make_complex_value(0.0, 0.0);
    }
    magnitude = 1.0 / magnitude;
  }
  double angle;
  // An integer exponent has no imaginary part, so the e^(-v phi) factor and the ln|a| term drop
  // out.
  if (b.type == PARSER_INTEGER) {
    angle = b.int_value * phi;
  } else {
    magnitude *= std::exp(-(yb * phi));
    angle = std::log(r) * yb + phi * xb;
  }
  return make_complex_value(magnitude * std::cos(angle), magnitude * std::sin(angle));
}

void op_power(const _PARSER_ACTION*, const char* name) {
  const _PARSER_VALUE b = pop_value();
  const _PARSER_VALUE a = pop_value();
  _PARSER_VALUE r = power_value(a, b);
  if (name != nullptr) {
    const double xa = real(a), xb = real(b);
    const bool da = a.derivative != 0.0, db = b.derivative != 0.0;
    // Only the base varies: power rule. For x^3 at x = 2 the slope is 2^2 * 3 = 12. A negative
    // base with a fractional exponent yields NaN, which the driver reports as an undefined
    // derivative if it reaches the result.
    if (da && !db) {
      // At base 0 an exponent below 1 would raise 0 to a negative power, as for the vertical
      // tangent of x^0.5.
      if (xa == 0.0 && xb < 1.0)
        derivative_undefined = 1;
      else
        r.derivative = std::pow(xa, xb - 1.0) * xb * a.derivative;
    } else if (!da && db) {
      // Only the exponent varies, and the slope contains ln(xa), which needs a positive base. For
      // 2^x at x = 3 it is 8 * ln 2, about 5.545.
      if (xa <= 0.0)
        derivative_undefined = 1;
      else
        r.derivative = std::exp(xb * std::log(xa)) * std::log(xa) * b.derivative;
    } else if (da && db) {
      // d(u^v) = u^v (v' ln u + v u'/u), for a positive real base.
      if (xa <= 0.0 || imaginary(a) != 0.0 || imaginary(b) != 0.0)
        derivative_undefined = 1;
      else
        r.derivative = real(r) * (b.derivative * std::log(xa) + xb * a.derivative / xa);
    }
  }
  push_value(r);
}

}  // namespace

// ---- Operation table ----

const _PARSER_OPERATION parser_ops[PARSER_OPERATION_COUNT + 1] = {
    {"push", op_push},        {"pushc", op_pushc},        {"pushd1", op_pushd1},
    {"pushd2", op_pushd2},    {"pushd", op_pushd},        {"call", op_call},
    {"calln", op_calln},      {"uminus", op_uminus},      {"plus", op_plus},
    {"minus", op_minus},      {"mult", op_mult},          {"div", op_div},
    {"mod", op_mod},          {"power", op_power},        {"factorial", op_factorial},
    {"sin", builtin_sin},     {"cos", builtin_cos},       {"tan", builtin_tan},
    {"asin", builtin_asin},   {"acos", builtin_acos},     {"atan", builtin_atan},
    {"atan2", builtin_atan2}, {"sinh", builtin_sinh},     {"cosh", builtin_cosh},
    {"tanh", builtin_tanh},   {"asinh", builtin_asinh},   {"acosh", builtin_acosh},
    {"atanh", builtin_atanh}, {"abs", builtin_abs},       {"sgn", builtin_sgn},
    {"sqrt", builtin_sqrt},   {"exp", builtin_exp},       {"log10", builtin_log10},
    {"log", builtin_log},     {"besj0", builtin_besj0},   {"besj1", builtin_besj1},
    {"besy0", builtin_besy0}, {"besy1", builtin_besy1},   {"erf", builtin_erf},
    {"erfc", builtin_erfc},   {"gamma", builtin_gamma},   {"lgamma", builtin_lgamma},
    {"ibeta", builtin_ibeta}, {"igamma", builtin_igamma}, {"rand", builtin_rand},
    {"floor", builtin_floor}, {"ceil", builtin_ceil},     {nullptr, nullptr},
};

// ---- Stack and driver ----

void parser_stack_overflow() {
  parser_error({"*** Parser error: Error in evaluating parsed function definition:", "\n\t\t\t",
                text_or_empty(evaluation_text), "\n", "Stack overflow !"});
}

void parser_stack_underflow() {
  // Raised by pop_value on an empty stack, before any element below index 0 is read.
  parser_error({"*** Parser error: Error in evaluating parsed function definition:", "\n\t\t\t",
                text_or_empty(evaluation_text), "\n",
                "Stack underflow (function call with missing parameters ?)"});
}

// Runs the actions in postfix order: each routine takes its operands from the stack and pushes its
// result. The operation code indexes parser_ops without a check, so it must lie in 0..46.
void execute_action_list(const _ACTION_LIST* list, const char* derivative_name) {
  const _PARSER_ACTION* action = list->actions;
  const _PARSER_ACTION* end = action + list->count;
  for (; action != end; ++action) parser_ops[action->operation].routine(action, derivative_name);
}

void free_action_list(_ACTION_LIST** holder) {
  if (*holder == nullptr) return;
  // The actions go first because their pointer is stored in the list itself. The holder ends up
  // null, so a second call does nothing.
  free_and_null(&(*holder)->actions);
  free_and_null(holder);
}

// A value beyond +-1e37, infinite or not a number has no meaning for the caller.
static bool is_defined_value(double v) { return std::fabs(v) <= 1e37; }

bool evaluate_constant_expression(_ACTION_LIST* list, _PARSER_VALUE* value) {
  bool defined = false;
  try {
    // Starts from a clean machine, which also discards whatever an earlier, failed evaluation left
    // on the stack.
    parser_undefined = 0;
    parser_stack_top = -1;
    parser_call_depth = 0;
    parser_call_count = 0;
    execute_action_list(list, nullptr);
    defined = parser_undefined == 0;
    if (defined) {
      *value = pop_value();
      if (parser_stack_top != -1)
        parser_error({"Parser error:  internal error--stack not empty for definition entry:\n\t\t",
                      current_entry_text(), " \n Please correct or reformulate."});
      // A value that is too large or not a number makes the result false although *value has
      // already been written, so callers must look at the return value first.
      if (!is_defined_value(real(*value))) defined = false;
    }
  } catch (...) {
    // This releases the list through the local copy of the pointer. The caller's own pointer is
    // not cleared and must not be used again.
    free_action_list(&list);
    throw;
  }
  free_action_list(&list);
  return defined;
}

double evaluate_function_set(_PARSED_FUNCTIONS* set, const char* derivative_name,
                             double* derivative, int32_t* derivative_undefined_out,
                             int32_t* derivative_unavailable_out) {
  parser_undefined = 0;
  derivative_undefined = 0;
  derivative_unavailable = 0;
  // Must come before anything is pushed, since it allocates the stack on first use.
  ensure_parser_machine();
  // Points the machine's globals at this set, for error messages and for routines that look up its
  // functions and variables.
  evaluation_text = set->text;
  first_user_function = set->function_list;
  first_user_variable = set->variable_list;
  _PARSER_VARIABLES* variables = set->caller_variables;
  current_parser_variables = variables;
  for (int32_t i = 0; i < PARSER_CALLER_VARIABLES; ++i) {
    _USER_VARIABLE* record = variables->records[i];
    // Variables the caller did not supply, or that have no record in this set, are passed over.
    // The others are read anew through their pointers at each evaluation.
    if (variables->values[i] == nullptr || record == nullptr) continue;
    record->value = make_complex_value(*variables->values[i], 0.0);
    record->undefined = 0;
  }
  const _USER_FUNCTION* main = set->main_function;
  // A point outside the main function's ranges is an ordinary result, not an error: value and
  // slope are 0 and the body is not run.
  if (main->ranges != nullptr && point_out_of_range(main->ranges, variables)) {
    *derivative = 0.0;
    *derivative_undefined_out = 0;
    *derivative_unavailable_out = 0;
    return 0.0;
  }
  // parser_undefined is deliberately left alone here, because point_out_of_range raises it for a
  // NaN coordinate and the check after the run must still see it.
  parser_stack_top = -1;
  parser_call_depth = 0;
  parser_call_count = 0;
  execute_action_list(main->body, derivative_name);
  double value = 0.0;
  double slope = 0.0;
  // With the flag raised the result stays on the stack unread; the next evaluation resets the top.
  bool defined = parser_undefined == 0;
  if (defined) {
    const _PARSER_VALUE result = pop_value();
    value = real(result);
    slope = result.derivative;
    if (parser_stack_top != -1)
      parser_error({"Parser error:  internal error--stack not empty for:\n\t\t",
                    text_or_empty(evaluation_text),
                    " \n (function called with too many parameters ?)"});
    if (!is_defined_value(value)) defined = false;
    // An infinite or NaN slope counts as undefined, but only when a derivative was asked for.
    if (derivative_name != nullptr && !std::isfinite(slope)) derivative_undefined = 1;
  }
  *derivative_undefined_out = derivative_undefined;
  *derivative_unavailable_out = derivative_unavailable;
  // An undefined derivative is fatal only if one was requested. An unavailable one is not: the
  // function returns normally and the caller has to check that flag.
  if (defined && (derivative_name == nullptr || derivative_undefined == 0)) {
    *derivative = slope;
    return value;
  }
  std::string text = "*** Parser error: Evaluation error for function '";
  text += main->name;
  text += "' :\n Undefined result in point: ";
  for (int32_t i = 0; i < PARSER_CALLER_VARIABLES; ++i) {
    if (variables->values[i] == nullptr) continue;
    char number[64];
    // A large double needs over 300 digits in "%f" format; snprintf cuts the text to fit the
    // buffer.
    std::snprintf(number, sizeof number, "%f", *variables->values[i]);
    text += variables->names[i];
    text += "=";
    text += number;
  }
  fail_logic_error(text);
}
