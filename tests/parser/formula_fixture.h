// Test support for the formula language: compile a text with caller variable "t" (or others),
// evaluate, and capture the text of a logic error.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "parser/formula.h"
#include "support/job_fixture.h"

class FormulaTest : public JobFolderTest {
 protected:
  void TearDown() override {
    free_parsed_functions(&set_);
    free_parser_stack();
    JobFolderTest::TearDown();
  }

  _PARSED_FUNCTIONS* compile(const std::string& text, const char* name1 = "t",
                             const char* name2 = nullptr, const char* name3 = nullptr,
                             const char* name4 = nullptr) {
    free_parsed_functions(&set_);
    set_ = parse_function_definition_text(text.c_str(), name1, name2, name3, name4);
    return set_;
  }
  double value_at(double t) {
    double unused = 0.0;
    return evaluate_parsed_function(set_, &t, nullptr, nullptr, nullptr, nullptr, &unused);
  }
  double derivative_at(double t) {
    double derivative = 0.0;
    evaluate_parsed_function(set_, &t, nullptr, nullptr, nullptr, "t", &derivative);
    return derivative;
  }

  _PARSED_FUNCTIONS* set_ = nullptr;
};

// The message of the std::logic_error that action throws ("<none>" when it returns, a marker
// when it throws another kind).
inline std::string logic_error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::invalid_argument& e) {
    return std::string("<invalid_argument> ") + e.what();
  } catch (const std::logic_error& e) {
    return e.what();
  } catch (...) {
    return "<other exception>";
  }
  return "<none>";
}
