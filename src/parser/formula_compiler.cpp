// Compiler of the formula language: definition text -> entries -> tokens -> action lists, by
// recursive descent. Functions and variables enter the set's tables as they are met; constant
// definitions are evaluated at once.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "parser/formula_internal.h"

// Translates a definition text into action lists in postfix order: operands are appended before
// the operation that uses them. compile_definitions cuts the text into entries, and each entry is
// scanned and handed to the definition routines, which call the expression routines. These share
// token_index as the read position and compiling_list as the output, so only one list can be built
// at a time. Functions and variables collect in two global lists that pass to the set at the end,
// or are freed when an error is thrown.
static constexpr int32_t ACTION_GROWTH = 50;

// The set record of the main function while its text is compiled.
static _PARSED_FUNCTIONS* compiled_set = nullptr;

// Callers read the result 0 as "not a built-in".
int32_t find_builtin_function(std::string_view name) {
  for (int32_t op = OP_FIRST_BUILTIN; op < PARSER_OPERATION_COUNT; ++op)
    if (name == parser_ops[op].name) return op;
  return 0;
}

// Searches the list that first_user_variable heads at the moment and, unlike add_user_variable,
// creates nothing when the name is absent.
_USER_VARIABLE* find_user_variable(std::string_view name) {
  for (_USER_VARIABLE* v = first_user_variable; v != nullptr; v = v->next)
    if (name == v->name) return v;
  return nullptr;
}

void free_function_list(_USER_FUNCTION* f) {
  while (f != nullptr) {
    _USER_FUNCTION* next = f->next;
    free_action_list(&f->body);
    free_range_list(&f->ranges);
    std::free(f);
    f = next;
  }
}

void free_variable_list(_USER_VARIABLE* v) {
  while (v != nullptr) {
    _USER_VARIABLE* next = v->next;
    std::free(v);
    v = next;
  }
}

// ---- Action lists ----

static _ACTION_LIST* new_action_list() {
  // Counts each list begun for the set, those of constants included, and the count is not lowered
  // again in this compiler. The slots therefore limit the function and constant entries of one
  // text together.
  if (current_workspace->count >= PARSER_WORKSPACE_SLOTS)
    parser_error_with_entry(
        "*** Parser error: Allocation problem for the function definition entry: ");
  ++current_workspace->count;
  _ACTION_LIST* list = QVX_CALLOC(_ACTION_LIST, 1);
  list->capacity = ACTION_GROWTH;
  list->actions = QVX_CALLOC(_PARSER_ACTION, ACTION_GROWTH);
  return list;
}

// The returned pointer is good only until the next append, because growing may move the array.
// Callers therefore fill in the constant, variable or function at once. Capacity rises in steps of
// 50, so the 51st action enlarges the array to 100.
static _PARSER_ACTION* append_action(int32_t operation) {
  _ACTION_LIST* list = compiling_list;
  if (list->count == list->capacity) {
    const int32_t capacity = list->capacity + ACTION_GROWTH;
    list->actions = static_cast<_PARSER_ACTION*>(checked_realloc(
        list->actions, sizeof(_PARSER_ACTION) * static_cast<size_t>(capacity), __FILE__, __LINE__));
    list->capacity = capacity;
  }
  _PARSER_ACTION* action = &list->actions[list->count++];
  *action = _PARSER_ACTION{};
  action->operation = operation;
  return action;
}

static void trim_action_list(_ACTION_LIST* list) {
  // An empty list is left as it is, which avoids a reallocation to size zero.
  if (list->count == 0 || list->count == list->capacity) return;
  list->actions = static_cast<_PARSER_ACTION*>(
      checked_realloc(list->actions, sizeof(_PARSER_ACTION) * static_cast<size_t>(list->count),
                      __FILE__, __LINE__));
  list->capacity = list->count;
}

// ---- Functions and variables of the set ----

static _USER_FUNCTION* add_user_function(const _PARSER_TOKEN& name_token, int32_t plain) {
  // Serves calls and definitions alike. A call to a function not yet defined creates its record
  // with an empty body, and the later definition finds the same record by name and fills it, so
  // action lists may keep the pointer. New records go to the tail. The argument count comes from
  // call_argument_count, which the caller must set first.
  char name[PARSER_NAME_LIMIT];
  copy_str(name, name_token, PARSER_NAME_LIMIT);
  _USER_FUNCTION* last = nullptr;
  for (_USER_FUNCTION* f = first_user_function; f != nullptr; f = f->next) {
    last = f;
    if (std::strcmp(f->name, name) != 0) continue;
    if (f->ranges != nullptr && plain == 0)
      parser_warning({"*** Parser warning: At entry: \n\t\t\t", current_entry_text(),
                      "\n The function '", name, "' was previously defined with ranges, \n",
                      "and it should not be called in composition with other function(s). ",
                      "\n        Please reformulate or the result might be wrong."});
    if (f->variable_count != 0 && f->variable_count != call_argument_count)
      parser_warning({"*** Parser warning: At entry: \n\t\t\t", current_entry_text(),
                      "\n The function '", name,
                      "' was defined with a different number of variables.\n",
                      "The result is correct iff the ORDER is compatible."});
    return f;
  }
  // The definition is still recorded, but compile_factor looks for built-ins first, so a call by
  // this name inside a formula reaches the built-in.
  if (find_builtin_function(name) != 0)
    parser_warning({"Parser warning : User defined function '", name,
                    "' shadowed by built-in function of the same name."});
  _USER_FUNCTION* f = QVX_CALLOC(_USER_FUNCTION, 1);
  std::strcpy(f->name, name);
  f->variable_count = call_argument_count;
  f->plain_call = plain;
  for (_PARSER_VALUE& argument : f->arguments) argument = make_integer_value(0);
  if (last == nullptr)
    first_user_function = f;
  else
    last->next = f;
  return f;
}

// Covers the parameters of the entry being compiled; while a constant is compiled there are none.
static bool is_dummy_name(std::string_view name) {
  for (int32_t i = 0; i < dummy_count; ++i)
    if (name == dummy_names[i]) return true;
  return false;
}

static _USER_VARIABLE* add_user_variable(const _PARSER_TOKEN& name_token) {
  char name[PARSER_NAME_LIMIT];
  copy_str(name, name_token, PARSER_NAME_LIMIT);
  // This stands before the lookup, so the warning comes at each such use and not only at the
  // first. The main function's own parameters pass silently.
  if (is_caller_variable_token(name_token) && !is_dummy_name(name))
    parser_warning({"*** Parser warning: At entry: \n\t\t\t", current_entry_text(),
                    "\n The 'extern' variable '", name,
                    "' does not appear in the function's variables list.\n   However, the "
                    "computation will be performed with the externally provided '",
                    name, "'s."});
  _USER_VARIABLE* last = nullptr;
  for (_USER_VARIABLE* v = first_user_variable; v != nullptr; v = v->next) {
    if (std::strcmp(v->name, name) == 0) return v;
    last = v;
  }
  _USER_VARIABLE* v = QVX_CALLOC(_USER_VARIABLE, 1);
  std::strcpy(v->name, name);
  // The mark stays until compile_definition has evaluated a constant for this name. A name that is
  // only used keeps it.
  v->undefined = 1;
  v->value = make_integer_value(0);
  if (last == nullptr)
    first_user_variable = v;
  else
    last->next = v;
  return v;
}

// ---- Token shapes ----

// name "(" name {"," name} ")" "="
static bool is_function_definition(int32_t i) {
  // Looks ahead with its own index and leaves token_index alone, so the caller can still choose
  // how to compile the entry.
  if (!is_word_token(token_at(i)) || !token_equals(token_at(i + 1), "(")) return false;
  i += 2;
  for (;;) {
    if (!is_word_token(token_at(i))) return false;
    ++i;
    if (!token_equals(token_at(i), ",")) break;
    ++i;
  }
  return token_equals(token_at(i), ")") && token_equals(token_at(i + 1), "=");
}

static bool is_definition(int32_t i) {
  if (is_word_token(token_at(i)) && token_equals(token_at(i + 1), "=")) return true;
  if (is_function_definition(i)) return true;
  // Ranges may stand only before a function: "[...]" followed by a constant definition gives false
  // and the entry is refused.
  if (!token_equals(token_at(i), "[")) return false;
  while (token_equals(token_at(i), "[")) i += range_length(i);
  return is_function_definition(i);
}

// ---- Expressions ----

static void compile_expression();

static void compile_term_loop();

static void compile_builtin_call(int32_t operation) {
  // Steps over the name and "(". The arguments are compiled from left to right, so their values
  // precede the operation appended at the end.
  token_index += 2;
  compile_expression();
  while (token_equals(token_at(token_index), ",")) {
    ++token_index;
    compile_expression();
  }
  if (!token_equals(token_at(token_index), ")"))
    parser_error_with_entry("*** ')' expected in function definition entry:");
  ++token_index;
  append_action(operation);
}

static void compile_user_call() {
  // Kept because token_index moves on while the arguments are compiled, and the name is needed
  // after them.
  const int32_t name_index = token_index;
  token_index += 2;
  int32_t count = 0;
  int32_t plain = 1;
  for (;;) {
    const int32_t start = token_index;
    compile_expression();
    ++count;
    // An argument of more than one token that begins with a caller variable makes the call not
    // plain: with x as such a variable, g(x) keeps 1 and g(x+1) gives 0. add_user_function uses
    // this for its warning about ranges.
    if (token_index - start > 1 && is_caller_variable_token(token_at(start))) plain = 0;
    if (!token_equals(token_at(token_index), ",")) break;
    ++token_index;
  }
  if (!token_equals(token_at(token_index), ")"))
    parser_error_with_entry("*** Parser error: ')' expected in function definition entry:");
  ++token_index;
  // With several arguments their number is pushed after them: g(a,b) gives push a, push b, push 2,
  // OP_CALLN, while g(a) gives push a, OP_CALL.
  if (count > 1) append_action(OP_PUSHC)->constant = make_integer_value(count);
  const int32_t saved_count = call_argument_count;
  call_argument_count = count;
  _USER_FUNCTION* f = add_user_function(token_at(name_index), plain);
  call_argument_count = saved_count;
  append_action(count == 1 ? OP_CALL : OP_CALLN)->function = f;
}

static void compile_name() {
  const _PARSER_TOKEN& token = token_at(token_index);
  // Parameters are tried first, so they hide variables of the same name. They are addressed by
  // position from 0: in h(u,v) the name v becomes the constant 1 followed by OP_PUSHD for h. In
  // the main function defining_function is null and every name goes to the variable list.
  if (defining_function != nullptr) {
    const std::string_view name = token_text(token);
    for (int32_t i = 0; i < dummy_count; ++i) {
      if (name != dummy_names[i]) continue;
      append_action(OP_PUSHC)->constant = make_integer_value(i);
      append_action(OP_PUSHD)->function = defining_function;
      ++token_index;
      return;
    }
  }
  append_action(OP_PUSH)->variable = add_user_variable(token);
  ++token_index;
}

static void compile_factor() {
  for (;;) {
    const _PARSER_TOKEN& token = token_at(token_index);
    if (token_equals(token, "-")) {
      ++token_index;
      // The recursion takes in a following power before the sign is applied, so -2**2 is -(2**2) =
      // -4. A leading plus needs no action and is just skipped.
      compile_factor();
      append_action(OP_UMINUS);
      return;
    }
    if (!token_equals(token, "+")) break;
    ++token_index;
  }
  const _PARSER_TOKEN& token = token_at(token_index);
  if (token_equals(token, "(")) {
    ++token_index;
    compile_expression();
    if (!token_equals(token_at(token_index), ")"))
      parser_error_with_entry("*** Parser error: ')' expected in function definition entry:");
    ++token_index;
  } else if (is_number_token(token)) {
    append_action(OP_PUSHC)->constant = token.constant;
    ++token_index;
  } else if (is_word_token(token) && token_equals(token_at(token_index + 1), "(")) {
    const int32_t operation = find_builtin_function(token_text(token));
    if (operation != 0)
      compile_builtin_call(operation);
    else
      compile_user_call();
  } else if (is_word_token(token)) {
    compile_name();
  } else {
    parser_error_with_entry("*** Parser error: Invalid function definition entry:");
  }
  // Factorials bind tighter than the power: 3!**2 is 6**2 = 36.
  while (token_equals(token_at(token_index), "!")) {
    append_action(OP_FACTORIAL);
    ++token_index;
  }
  if (token_equals(token_at(token_index), "**")) {
    ++token_index;
    // Compiling the exponent as a whole factor groups powers from the right, so 2**3**2 is 2**9 =
    // 512, and also allows a signed exponent such as 2**-1.
    compile_factor();
    append_action(OP_POWER);
  }
}

// Expects the first factor to be compiled already. Each operation is appended right after its
// second operand, which groups from the left: 8/4/2 is (8/4)/2 = 1.
static void compile_term_loop() {
  for (;;) {
    const _PARSER_TOKEN& token = token_at(token_index);
    int32_t operation;
    if (token_equals(token, "*"))
      operation = OP_MULT;
    else if (token_equals(token, "/"))
      operation = OP_DIV;
    else if (token_equals(token, "%"))
      operation = OP_MOD;
    else
      return;
    ++token_index;
    compile_factor();
    append_action(operation);
  }
}

static void compile_expression() {
  // Factors and their products are finished before a sum is appended: a+b*c gives push a, push b,
  // push c, OP_MULT, OP_PLUS. Equal operators group from the left, so 7-2-3 is 2. Compiling stops
  // at the first token that continues neither, and the caller must check that token.
  compile_factor();
  compile_term_loop();
  for (;;) {
    const _PARSER_TOKEN& token = token_at(token_index);
    int32_t operation;
    if (token_equals(token, "+"))
      operation = OP_PLUS;
    else if (token_equals(token, "-"))
      operation = OP_MINUS;
    else
      return;
    ++token_index;
    compile_factor();
    compile_term_loop();
    append_action(operation);
  }
}

// ---- Definitions ----

static void compile_function_body(_USER_FUNCTION* f) {
  // The old body is replaced only once the new one is complete, so a repeated definition takes
  // effect with its last text. Clearing compiling_list after the handover keeps the failure path
  // from freeing the body twice.
  compiling_list = new_action_list();
  compile_expression();
  trim_action_list(compiling_list);
  free_action_list(&f->body);
  f->body = compiling_list;
  compiling_list = nullptr;
}

static _PARSED_FUNCTIONS* define_user_function(bool main, _USER_FUNCTION** defined) {
  const int32_t name_index = token_index;
  if (!token_equals(token_at(name_index + 1), "("))
    parser_error_with_entry("*** Parser error: Function expected in this entry:");
  int32_t i = name_index + 2;
  for (;;) {
    copy_str(dummy_names[dummy_count], token_at(i), PARSER_NAME_LIMIT);
    ++dummy_count;
    ++i;
    if (!token_equals(token_at(i), ",")) break;
    // Tested after a comma and before the next copy, so exactly PARSER_MAX_PARAMETERS names fit
    // and one more is refused before it is written.
    if (dummy_count == PARSER_MAX_PARAMETERS)
      parser_error_with_entry(
          "*** Parser error: The function definition contains too many variables:");
    ++i;
  }
  i += 2;  // ")" "="
  if (i >= parser_line->token_count)
    parser_error_with_entry("*** Parser error: Function definition expected after '=':");
  token_index = i;
  call_argument_count = dummy_count;
  // Passing 1 for plain keeps the range warning to calls. The count is then set again, because a
  // record created by an earlier call may hold that call's number of arguments.
  _USER_FUNCTION* f = add_user_function(token_at(name_index), 1);
  f->variable_count = dummy_count;
  _PARSED_FUNCTIONS* record = nullptr;
  if (main) {
    record = QVX_CALLOC(_PARSED_FUNCTIONS, 1);
    record->main_function = f;
    // Registered before the body is compiled, so that release_compile_state can free the record if
    // the body throws.
    compiled_set = record;
  }
  // In an auxiliary function the parameter names are the arguments of the call; in the main
  // function they stay names of caller variables.
  if (!main) defining_function = f;
  compile_function_body(f);
  defining_function = nullptr;
  call_argument_count = 0;
  *defined = f;
  return record;
}

static void define_constant(_USER_VARIABLE* variable) {
  if (token_index >= parser_line->token_count)
    parser_error_with_entry(
        "*** Parser error: Constant expression expected in this function definition entry:");
  compiling_list = new_action_list();
  compile_expression();
  _ACTION_LIST* list = compiling_list;
  compiling_list = nullptr;
  _PARSER_VALUE value;
  if (!evaluate_constant_expression(list, &value))
    parser_error_with_entry("*** Parser error: Undefined value in function definition entry:");
  variable->value = value;
  // A constant depends on no variable, so its slope is zero whatever the evaluation left there.
  variable->value.derivative = 0.0;
}

static _PARSED_FUNCTIONS* compile_definition(bool main) {
  _USER_FUNCTION* f = nullptr;
  if (token_equals(token_at(token_index), "[")) {
    // The ranges are skipped at first and attached only when the function record and its parameter
    // names exist. token_index goes back to them for that and then returns to the end of the body,
    // where compile_entry looks for leftover tokens.
    const int32_t first_range = token_index;
    while (token_equals(token_at(token_index), "[")) token_index += range_length(token_index);
    _PARSED_FUNCTIONS* record = define_user_function(main, &f);
    const int32_t end = token_index;
    token_index = first_range;
    attach_ranges(f, main, dummy_count);
    token_index = end;
    return record;
  }
  if (is_function_definition(token_index)) return define_user_function(main, &f);
  const int32_t name_index = token_index;
  token_index += 2;
  _USER_VARIABLE* variable = add_user_variable(token_at(name_index));
  define_constant(variable);
  // Cleared only after the evaluation, so a constant used before its first definition is still
  // marked undefined. "a=2;b=a*3" works because a is complete when b is compiled.
  variable->undefined = 0;
  return nullptr;
}

static _PARSED_FUNCTIONS* compile_statement(bool main) {
  // Each entry starts without parameters, so names of the previous function cannot be taken for
  // its own.
  std::memset(dummy_names, 0, sizeof dummy_names);
  dummy_count = 0;
  if (!is_definition(token_index))
    parser_error_with_entry("*** Parser error: Incorrect function definition entry:");
  return compile_definition(main);
}

static _PARSED_FUNCTIONS* compile_entry(bool main) {
  char* text = parser_line->text;
  size_t skip = 0;
  while (std::isspace(static_cast<unsigned char>(text[skip])) != 0) ++skip;
  // The regions overlap, hence memmove; the extra byte carries the terminator along.
  if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
  scan_entry_tokens();
  token_index = 0;
  _PARSED_FUNCTIONS* record = compile_statement(main);
  // The scanner stops at ';', so a token left after one definition is always an error.
  if (token_index < parser_line->token_count)
    parser_error_with_entry("*** Parser error: ';' expected in function definition entry:");
  return record;
}

// The token line serves only the compile and goes in both cases. After a failure the partly built
// lists, record and workspace are freed too; after a success they belong to the set, and only the
// working pointers are reset.
static void release_compile_state(bool failed) {
  if (parser_line != nullptr) {
    free_and_null(&parser_line->tokens);
    free_and_null(&parser_line);
  }
  if (failed) {
    free_action_list(&compiling_list);
    free_and_null(&compiled_set);
    free_function_list(first_user_function);
    free_variable_list(first_user_variable);
    free_and_null(&current_workspace);
    first_user_function = nullptr;
    first_user_variable = nullptr;
  }
  compiled_set = nullptr;
  current_workspace = nullptr;
  defining_function = nullptr;
  call_argument_count = 0;
  parser_compiling = 0;
}

_PARSED_FUNCTIONS* compile_definitions(const char* text) {
  ensure_parser_machine();
  current_workspace = QVX_CALLOC(_PARSER_WORKSPACE, 1);
  first_user_function = nullptr;
  first_user_variable = copy_pi_variable();
  parser_line = QVX_CALLOC(_PARSER_LINE, 1);
  parser_line->token_capacity = 400;
  parser_line->tokens = QVX_CALLOC(_PARSER_TOKEN, 400);
  parser_compiling = 1;
  evaluation_text = nullptr;
  _PARSED_FUNCTIONS* set = nullptr;
  try {
    size_t position = 0;
    for (;;) {
      // Also catches a text without the closing ";;": after "f(x)=x;" the next position holds the
      // terminator.
      if (text[position] == '\0' || text[position] == ';')
        parser_fatal(
            "*** Parser error: Error from the parser: \n \t\t\t Empty function definition "
            "found.");
      size_t end = position;
      while (text[end] != '\0' && text[end] != ';') ++end;
      // The length includes the semicolon. In "a=2;f(x)=a*x;;" the first entry takes 4 characters
      // and the second starts at 4 with 9, where the next semicolon marks it as last. Text beyond
      // ";;" is not looked at.
      const size_t length = end - position + (text[end] == ';' ? 1 : 0);
      if (length >= PARSER_ENTRY_SIZE)
        fail_logic_error(
            "*** Parser error: Function definition entry longer than 199 characters:\t\t\t" +
            std::string(text + position, length));
      std::memcpy(parser_line->text, text + position, length);
      parser_line->text[length] = '\0';
      const bool last = text[end] == ';' && text[end + 1] == ';';
      _PARSED_FUNCTIONS* record = compile_entry(last);
      write_check_message(std::string(parser_line->text) + (last ? ";\n" : "\n"));
      if (last) {
        // Constants give no record, so a text that ends with one is refused here.
        if (record == nullptr)
          parser_error_with_entry(
              "*** Parser error: The last entry must define the main function:");
        set = record;
        break;
      }
      position = end + (text[end] == ';' ? 1 : 0);
    }
    // From here the set owns the workspace and both lists. It keeps its own copy of the text, so
    // the caller's may be released after the compile.
    set->workspace = current_workspace;
    set->function_list = first_user_function;
    set->variable_list = first_user_variable;
    set->text = static_cast<char*>(checked_calloc(std::strlen(text) + 1, 1, __FILE__, __LINE__));
    std::strcpy(set->text, text);
  } catch (...) {
    release_compile_state(true);
    throw;
  }
  release_compile_state(false);
  return set;
}
