/*
 * Checks the evaluation of arithmetic text to a double and the way bad text is refused. Accepted
 * text must leave the check output empty, even when the result is infinite or not a number.
 * Refused text must throw and also leave the same message as the last line of both the check
 * output and stderr.
 */
#include "basic/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "support/job_fixture.h"

namespace {

class ExpressionTest : public JobFolderTest {};

TEST_F(ExpressionTest, EvaluatesArithmeticAndBuiltInFunctions) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"3", 3.0},          {"1e3", 1000.0},  {"2.5e-3", 2.5e-3},
      {" 4 * 0.25 ", 1.0}, {"(1+2)*3", 9.0}, {"2^10", 1024.0},
      {"-7/2", -3.5},      {"3 > 2", 1.0},   {"max(1, 4, 2)", 4.0},
  };
  // Exact comparison is possible because these results carry no rounding beyond that of the
  // literal itself; sqrt(2)/2 below gets a small tolerance.
  for (const Case& c : cases) EXPECT_EQ(evaluate_expression(c.text), c.value) << c.text;
  EXPECT_DOUBLE_EQ(evaluate_expression("sqrt(2)/2"), std::sqrt(2.0) / 2.0);
  EXPECT_TRUE(check_text().empty());
}

TEST_F(ExpressionTest, NonFiniteResultsAreReturnedUnchanged) {
  const double infinity = evaluate_expression("1/0");
  EXPECT_TRUE(std::isinf(infinity) && infinity > 0);
  EXPECT_TRUE(std::isnan(evaluate_expression("sqrt(-1)")));
  EXPECT_TRUE(check_text().empty());
}

// No name is defined, so constants, units and variables fail; so do empty
// texts, lists of values and texts with '%' (reported literally).
TEST_F(ExpressionTest, RefusedTextsEndWithTheLogicError) {
  const char* refused[] = {"2*pi", "_pi", "_e", "", "1,2", "a=3", "3 mm", "5%d%s"};
  for (const char* text : refused) {
    const std::string message = std::string("Failed to parse expression: ") + text;
    try {
      evaluate_expression(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::logic_error& e) {
      // invalid_argument derives from logic_error and would be caught here as well, so the cast
      // pins down which kind was thrown.
      EXPECT_EQ(dynamic_cast<const std::invalid_argument*>(&e), nullptr);
      EXPECT_EQ(std::string(e.what()), message);
    }
    const std::string line = message + "\n";
    const std::string check = check_text();
    // Just the tail is compared, because text from earlier passes of the loop may stand before it.
    EXPECT_EQ(check.substr(check.size() - line.size()), line);
    const std::string err = stderr_text();
    EXPECT_EQ(err.substr(err.size() - line.size()), line);
  }
}

}  // namespace
