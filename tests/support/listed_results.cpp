// Listings reduced to their result tables and compared number by number.
#include "support/listed_results.h"

#include <json/json.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

// Turns a listing into a word pattern plus a list of numbers, so that two runs can be compared
// first by layout and then by value. listed_results makes both parts from the same words, and
// listed_difference checks the shapes before it pairs numbers by index. solve_iterations works
// apart from these, on the JSON history.
LISTED listed_results(const std::string& output, bool with_solve) {
  LISTED listed;
  std::string text;
  const size_t first = output.find("Step No.");
  const size_t end = output.find("CPU Times");
  if (first != std::string::npos && end != std::string::npos && first < end)
    text = output.substr(first, end - first);
  if (with_solve) {
    for (const char* total : {"Total number of ICCG interations", "Total number of nonlinear"}) {
      const size_t at = output.find(total);
      if (at != std::string::npos) text += output.substr(at, output.find('\n', at) - at) + "\n";
    }
  }
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    char* rest = nullptr;
    const double value = std::strtod(word.c_str(), &rest);
    // Only a word that strtod consumes whole is a number: "1.5E-03" becomes "#", while "3)" stays
    // in the shape as text.
    if (rest != word.c_str() && *rest == '\0') {
      listed.numbers.push_back(value);
      listed.shape += "# ";
    } else {
      listed.shape += word + " ";
    }
  }
  return listed;
}

std::string listed_difference(const LISTED& expected, const LISTED& listed) {
  if (listed.shape != expected.shape) return "the tables differ:\n" + listed.shape;
  if (listed.numbers.size() != expected.numbers.size()) return "the number counts differ";
  for (size_t i = 0; i < expected.numbers.size(); ++i) {
    // A rerun does the same arithmetic; the listing prints five digits.
    const double tolerance = 1e-4 * std::fabs(expected.numbers[i]);
    // Negated so that a NaN on either side counts as a difference; an expected 0 allows no
    // deviation.
    if (!(std::fabs(listed.numbers[i] - expected.numbers[i]) <= tolerance)) {
      std::ostringstream text;
      text << "number " << i << " of the listed results is " << listed.numbers[i] << ", not "
           << expected.numbers[i];
      return text.str();
    }
  }
  return "";
}

int32_t solve_iterations(const std::string& history) {
  Json::Value root;
  std::istringstream text(history);
  Json::CharReaderBuilder builder;
  if (!Json::parseFromStream(builder, text, &root, nullptr)) return -1;
  int32_t total = 0;
  // A missing key reads as null and adds nothing, so such a document gives 0, not -1.
  for (const Json::Value& step : root["convergenceHistory"]["no_iterations"])
    for (const Json::Value& solve : step) total += solve.asInt();
  return total;
}
