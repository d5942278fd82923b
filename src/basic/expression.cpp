// Evaluation of input expressions with a parser that knows no symbols.
#include "basic/expression.h"

#include <muParser.h>

#include "basic/failure.h"

double evaluate_expression(const std::string& text) {
  bool parsed = true;
  double value = 0.0;
  try {
    mu::Parser parser;
    // The parser comes with constants (_pi, _e); an input value must not
    // depend on names, so none stays defined.
    parser.ClearConst();
    parser.SetExpr(text);
    value = parser.Eval();
    // "1,2" is a list of results, not one value.
    if (parser.GetNumResults() != 1) parsed = false;
  } catch (const mu::Parser::exception_type&) {
    parsed = false;
  }
  if (!parsed) fail_logic_error("Failed to parse expression: " + text);
  return value;
}
