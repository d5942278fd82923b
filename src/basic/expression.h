// Numeric values of the control input written as arithmetic expressions.
#pragma once

#include <string>

// The value of an arithmetic expression such as "2.5e-3", "4*0.25" or
// "sqrt(2)/2", evaluated once. The text is used unchanged (no trimming, no
// case folding). Accepted: numeric literals, arithmetic, comparison and
// logical operators, brackets and the built-in functions (sqrt, sin, exp,
// ln, log10, abs, min, max, ...). No variable and no constant is defined, so
// a name such as pi or a unit makes the text fail, as does a list of several
// expressions ("1,2"). An infinity or NaN result (1/0, sqrt(-1)) is returned
// unchanged: callers apply their own range checks.
//
// Failure: "Failed to parse expression: " followed by the text goes verbatim
// to "check" and "stderr", and std::logic_error with that text is thrown.
// Stateless; nothing is cached between calls.
double evaluate_expression(const std::string& text);

// The same evaluation without a report: false when text is no expression
// (*value is then unspecified). For callers that name the key and block in
// their own report.
bool parse_expression(const std::string& text, double* value);
