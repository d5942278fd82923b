// Ranges of definition: piecewise laws, limits from constants, syntax and placement errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "parser/formula_fixture.h"

namespace {

// Checks the ranges written in brackets before a definition, which make a function 0 outside them.
// Two tables drive most of it: one pairs laws with points inside, outside and on the limits, the
// other pairs texts with the exact message that compile() must throw. The remaining tests cover
// derivatives, the warning about composition, several parameters, and ranges that can be judged
// only during evaluation, because the caller left a variable out or the point is not a number.
struct Point {
  double t;
  double value;
};

// Give all four points in each row: places left out would be filled with {0, 0} and tested as if
// f(0) = 0 were expected.
struct RangedLaw {
  const char* text;
  Point points[4];
};

// Points on the limits tell < from <=. In the law with p and q, t = 1 is shut out by p's "t < 1"
// and let in by q's "1 <= t", so the sum is 2, and not 3 or 0. In the last law the range applies
// to the argument p receives: at t = 1.5 that is 0.5, and at t = 2 it is 1, already outside.
const RangedLaw kLaws[] = {
    {"[0 <= t < 1] f(t) = t;;", {{0.5, 0.5}, {1, 0}, {2, 0}, {-1, 0}}},
    {"[0 < t] f(t) = t;;", {{0, 0}, {3, 3}, {-1, 0}, {1e9, 1e9}}},
    {"[0 <= t < 1] p(t) = 1; [1 <= t < 2] q(t) = 2; f(t) = p(t) + q(t);;",
     {{0.5, 1}, {1.5, 2}, {3, 0}, {1, 2}}},
    {"a = 2; [t < a] f(t) = t;;", {{1, 1}, {2, 0}, {3, 0}, {-5, -5}}},
    {"a = 2; [t <= a] f(t) = t;;", {{2, 2}, {2.5, 0}, {0, 0}, {-1, -1}}},
    {"[t < -1] f(t) = 1;;", {{-2, 1}, {-1, 0}, {0, 0}, {-100, 1}}},
    {"[-2 < t] f(t) = 1;;", {{-1, 1}, {-2, 0}, {-3, 0}, {0, 1}}},
    // A ranged function called with a shifted argument (warns, still right).
    {"[0 <= t < 1] p(t) = t; f(t) = p(t - 1);;", {{1.5, 0.5}, {0.5, 0}, {1, 0}, {2, 0}}},
};

TEST_F(FormulaTest, RangedLawsAreZeroOutsideTheirRanges) {
  for (const RangedLaw& law : kLaws) {
    // Compiled once for its four points, so the same set has to answer both inside and outside its
    // range, in changing order.
    compile(law.text);
    for (const Point& p : law.points) {
      SCOPED_TRACE(std::string(law.text) + " at t=" + std::to_string(p.t));
      EXPECT_EQ(value_at(p.t), p.value);
    }
  }
}

// At t = 0 the value alone proves nothing, since f is 0 there both inside and outside the range.
// The derivative decides it: 1 if the limit counts as inside, 0 if not.
TEST_F(FormulaTest, InclusiveLimitKeepsTheDerivative) {
  compile("[0 <= t < 1] f(t) = t;;");
  EXPECT_EQ(value_at(0), 0.0);
  EXPECT_EQ(derivative_at(0), 1.0);
  EXPECT_EQ(derivative_at(2), 0.0);
}

TEST_F(FormulaTest, CompositionWithARangedFunctionWarns) {
  compile("[0 <= t < 1] p(t) = t; f(t) = p(t - 1);;");
  // Read right after compile(), with no evaluation between, so the warning has to come while the
  // text is parsed. The call p(t - 1) still compiles.
  EXPECT_NE(stderr_text().find("The function 'p' was previously defined with ranges, \nand it "
                               "should not be called in composition with other function(s). "),
            std::string::npos);
}

TEST_F(FormulaTest, RangesOfSeveralParametersFollowTheirOrder) {
  compile("[0 < x < 1] [0 < y < 1] g(x, y) = x + y; f(x, y) = g(x, y);;", "x", "y");
  const double inside_x = 0.5, inside_y = 0.25, outside_y = 2.0;
  double d = 0;
  EXPECT_EQ(evaluate_parsed_function(set_, &inside_x, &inside_y, nullptr, nullptr, nullptr, &d),
            0.75);
  // One parameter outside is enough: x = 0.5 is within its range, but y = 2 isn't, so the result
  // is 0 and not 2.5.
  EXPECT_EQ(evaluate_parsed_function(set_, &inside_x, &outside_y, nullptr, nullptr, nullptr, &d),
            0.0);
}

// The message is compared as a whole, unlike the substrings in the table of values, so line
// breaks, tabs and spacing count.
struct RangeRefusal {
  const char* text;
  const char* message;
};

// "[t < b]" fails only for want of an earlier definition; with "a = 2;" in front, the same form is
// accepted in kLaws. The last two rows end differently because g(x) has one parameter with another
// name than the range, while g(t, x) has more parameters than ranges.
const RangeRefusal kRefusals[] = {
    {"[t < b] f(t) = t;;",
     "\n*** Parser error: In range definition at:\n\t\t[t < b] f(t) = t;\n Range variable ('b') "
     "should be defined BEFORE the range declaration.\n"},
    {"[1 < t < 0] f(t) = 1;;",
     "\n*** Parser error: In range definition at:\n\t\t[1 < t < 0] f(t) = 1; \n Reversed min-max "
     "limits: min > max encountered.\n"},
    {"[t] f(t) = t;;",
     "\n*** Parser error: Unrecognized syntax in range definition at:\n\t\t\t[t] f(t) = "
     "t;\nPlease reformulate.\n"},
    {"[0 < s] f(t) = t;;",
     "\n*** Parser error: Unrecognized syntax in range definition at:\n\t\t\t[0 < s] f(t) = "
     "t;\nx,y,z, or t expected as range variable.\n"},
    {"[0 < t < t] f(t) = t;;",
     "\n*** Parser error: Unrecognized syntax in range definition at:\n\t\t\t[0 < t < t] f(t) = "
     "t;\nupper limit is wrong.\n"},
    {"[0 < t < 1 f(t) = t;;",
     "*** Parser error: ']' expected in function definition entry:\t\t\t[0 < t < 1 f(t) = t;"},
    {"[0 < t < 1] [2 < t] f(t) = t;;",
     "\n*** Parser error: for variablet in range definition at:\n\t\t[0 < t < 1] [2 < t] f(t) = "
     "t; \n Range defined several times.\n"},
    {"[0 < t < 1] g(x) = x; f(t) = g(t);;",
     "\n*** Parser error: In range definition at:\n\t\t[0 < t < 1] g(x) = x; \n Range list "
     "differs from function's variables list \n\t\t (check the items' ORDER as well).\n"},
    {"[0 < t < 1] g(t, x) = t; f(t) = g(t, 1);;",
     "\n*** Parser error: In range definition at:\n\t\t[0 < t < 1] g(t, x) = t; \n Range list "
     "differs from function's variables list.\n"},
};

TEST_F(FormulaTest, RangeErrorsStopWithTheirMessage) {
  for (const RangeRefusal& r : kRefusals) {
    SCOPED_TRACE(r.text);
    // The refusal must come from compile(). The old set is freed before the parse throws, so set_
    // is left null for the next round.
    EXPECT_EQ(logic_error_of([&] { compile(r.text); }), r.message);
  }
}

TEST_F(FormulaTest, RangeSyntaxErrorWritesThePositionFirst) {
  // The returned message is dropped; the wrapper is here to keep the exception from ending the
  // test before stderr is read.
  logic_error_of([&] { compile("[t] f(t) = t;;"); });
  EXPECT_NE(stderr_text().find("\n At position: 3 "), std::string::npos);
}

// Both names are known when compiling, so the text is accepted. The evaluation then gets null for
// y and must refuse, although f(t) = t itself never uses y, because the range can't be tested
// without it.
TEST_F(FormulaTest, RangeOfAVariableTheCallerDidNotGiveStops) {
  compile("[0 < y < 1] f(t) = t;;", "t", "y");
  const double t = 0.5;
  double d = 0;
  EXPECT_EQ(logic_error_of([&] {
              evaluate_parsed_function(set_, &t, nullptr, nullptr, nullptr, nullptr, &d);
            }),
            "***Parser error : Wrong function variables in the definition : \n\t\t[0 < y < 1] "
            "f(t) = t;;        One or several from:texpected. \n");
}

// Comparisons with NaN are false, so a plain range test would take such a point for one outside
// and quietly return 0. The test demands an error instead, even though the law is the constant 1.
TEST_F(FormulaTest, PointThatIsNotANumberIsUndefinedNotOutOfRange) {
  compile("[0 <= t < 1] f(t) = 1;;");
  EXPECT_NE(logic_error_of([&] { value_at(std::nan("")); }).find("Undefined result"),
            std::string::npos);
  // Here t is an ordinary 0 and the undefined number arises in the argument, so the check has to
  // cover calls between functions too.
  compile("[0 <= t < 1] p(t) = 1; f(t) = p(acosh(-2));;");
  EXPECT_NE(logic_error_of([&] { value_at(0); }).find("Undefined result"), std::string::npos);
}

}  // namespace
