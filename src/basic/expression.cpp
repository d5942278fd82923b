// Evaluation of input expressions with a parser that knows no symbols.
#include "basic/expression.h"

#include <muParser.h>

#include "basic/failure.h"

bool parse_expression(const std::string& text, double* value) {
  try {
    mu::Parser parser;
    // The parser comes with constants (_pi, _e); an input value must not
    // depend on names, so none stays defined.
    parser.ClearConst();
    parser.SetExpr(text);
    *value = parser.Eval();
    // "1,2" is a list of results, not one value.
    return parser.GetNumResults() == 1;
  } catch (const mu::Parser::exception_type&) {
    return false;
  }
}

double evaluate_expression(const std::string& text) {
  double value = 0.0;
  if (!parse_expression(text, &value)) fail_logic_error("Failed to parse expression: " + text);
  return value;
}
