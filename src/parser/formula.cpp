// Public operations of the formula language: reading a definition block from the card input,
// compiling a text into a formula set, evaluating and freeing sets.
#include "parser/formula.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "parser/formula_internal.h"

// Builds formula sets from definition text and evaluates them at a caller's point. Text read from
// cards is first joined into one string, while text given directly skips that step; both then go
// through compile_with_names, which publishes the caller's names in current_parser_variables,
// compiles, and ties each name to the variable record the text created. The set keeps that name
// record, so an evaluation only has to put the value pointers into it. Shared parser pointers can
// still refer to a set after compiling, so freeing a set clears them first.
static constexpr int32_t DEFINITION_LINE_LIMIT = 50;
static constexpr size_t DEFINITION_TEXT_LIMIT = 999;

// Reads lines up to the one holding ";;" and joins them without separators; returns the
// number of lines read plus one. Comments "#...#" are removed from the result.
static int32_t read_definition_block(FILE* stream, std::string* text) {
  std::string joined;
  int32_t lines = 0;
  char line[PARSER_ENTRY_SIZE];
  for (;;) {
    do {
      // At the end of the stream a read gives an empty line.
      if (stream == nullptr || std::fgets(line, sizeof line, stream) == nullptr) line[0] = '\0';
    } while (line[0] == '*');
    // Starred cards are skipped by the inner loop and not counted. After the end of the stream
    // every read gives an empty line, so this count is what ends the loop when ";;" never comes.
    ++lines;
    const char* start = line;
    while (std::isspace(static_cast<unsigned char>(*start)) != 0) ++start;
    std::string piece(start);
    if (!piece.empty() && piece.back() == '\n') piece.pop_back();
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    // Tested before joining, so the joined text never exceeds the limit. Comments count towards
    // it, because they are removed only afterwards.
    if (joined.size() + piece.size() > DEFINITION_TEXT_LIMIT)
      parser_error(
          {"Parser error: Definition too long: \n\t\t\t", joined, "\n Please reformulate."});
    joined += piece;
    // Only the piece just read is searched, so both semicolons must stand on the same line. Text
    // after the last semicolon is dropped: "f(x)=x;; note" becomes "f(x)=x;;".
    if (piece.find(";;") != std::string::npos) {
      joined.erase(joined.rfind(';') + 1);
      break;
    }
    if (lines == DEFINITION_LINE_LIMIT) {
      if (!joined.empty())
        parser_error(
            {"*** Parser input error: Error when reading function definition lines: \n\t "
             "Too many definition lines or not found concluding line ('...;;')",
             "\n Read: '", joined, "'"});
      parser_error(
          {"*** Parser input error: Error when reading function definition lines: \n\t "
           "Empty definition.",
           "\n Read: '", joined, "'"});
    }
  }
  text->clear();
  // Working on the joined text lets a comment run over several lines. "f(x)=#a#x;;" becomes
  // "f(x)=x;;": i jumps to the closing sign and the loop steps past it.
  for (size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] != '#') {
      *text += joined[i];
      continue;
    }
    const size_t close = joined.find('#', i + 1);
    if (close == std::string::npos)
      parser_error(
          {"*** Parser error: Unbalanced comment symbol '#' in expression:", "\n\t\t\t", joined});
    i = close;
  }
  return lines + 1;
}

static _PARSED_FUNCTIONS* compile_with_names(const char* text, const char* name1, const char* name2,
                                             const char* name3, const char* name4) {
  _PARSER_VARIABLES* variables = QVX_CALLOC(_PARSER_VARIABLES, 1);
  const char* names[PARSER_CALLER_VARIABLES] = {name1, name2, name3, name4};
  for (int32_t i = 0; i < PARSER_CALLER_VARIABLES; ++i) {
    if (names[i] == nullptr) continue;
    QVX_CHECK(std::strlen(names[i]) <= 1);
    std::strcpy(variables->names[i], names[i]);
  }
  // compile_definitions receives only the text, so the names must be in place here before it runs.
  // If it throws, the record has no owner yet and is freed below.
  current_parser_variables = variables;
  _PARSED_FUNCTIONS* set = nullptr;
  try {
    set = compile_definitions(text);
  } catch (...) {
    current_parser_variables = nullptr;
    std::free(variables);
    throw;
  }
  set->caller_variables = variables;
  // A name the text does not use finds no match, and its record pointer stays null from the zeroed
  // allocation.
  for (int32_t i = 0; i < PARSER_CALLER_VARIABLES; ++i) {
    if (variables->names[i][0] == '\0') continue;
    for (_USER_VARIABLE* v = set->variable_list; v != nullptr; v = v->next)
      if (std::strcmp(v->name, variables->names[i]) == 0) variables->records[i] = v;
  }
  return set;
}

_PARSED_FUNCTIONS* parse_function_definitions(_BLOCKED_FILE* card_file, const char* name1,
                                              const char* name2, const char* name3,
                                              const char* name4, int32_t* lines_read,
                                              Json::Value* echo, const char* key) {
  ensure_parser_machine();
  std::string text;
  *lines_read = read_definition_block(card_file != nullptr ? card_file->stream : nullptr, &text);
  _PARSED_FUNCTIONS* set = compile_with_names(text.c_str(), name1, name2, name3, name4);
  // Reached only after a successful compile; the echo holds the text without its comments.
  if (echo != nullptr) (*echo)[key] = text;
  return set;
}

_PARSED_FUNCTIONS* parse_function_definition_text(const char* text, const char* name1,
                                                  const char* name2, const char* name3,
                                                  const char* name4) {
  ensure_parser_machine();
  return compile_with_names(text != nullptr ? text : "", name1, name2, name3, name4);
}

double evaluate_parsed_function(_PARSED_FUNCTIONS* set, const double* value1, const double* value2,
                                const double* value3, const double* value4,
                                const char* derivative_name, double* derivative) {
  _PARSER_VARIABLES* variables = set->caller_variables;
  // Pointers are stored, not numbers, so their targets must live until the evaluation is over. All
  // four are replaced on each call, so no pointer of an earlier point is left.
  variables->values[0] = value1;
  variables->values[1] = value2;
  variables->values[2] = value3;
  variables->values[3] = value4;
  double slope = 0.0;
  int32_t undefined_derivative = 0;
  int32_t unavailable_derivative = 0;
  const double value = evaluate_function_set(set, derivative_name, &slope, &undefined_derivative,
                                             &unavailable_derivative);
  if (derivative_name != nullptr) *derivative = slope;
  return value;
}

void free_parsed_functions(_PARSED_FUNCTIONS** holder) {
  _PARSED_FUNCTIONS* set = *holder;
  if (set == nullptr) return;
  // These comparisons need the set's fields, so they come before the frees. A pointer that belongs
  // to another set is left alone.
  if (first_user_function == set->function_list) first_user_function = nullptr;
  if (first_user_variable == set->variable_list) first_user_variable = nullptr;
  if (current_parser_variables == set->caller_variables) current_parser_variables = nullptr;
  if (evaluation_text == set->text) evaluation_text = nullptr;
  free_function_list(set->function_list);
  free_variable_list(set->variable_list);
  free_and_null(&set->caller_variables);
  free_and_null(&set->workspace);
  free_and_null(&set->text);
  free_and_null(holder);
}
