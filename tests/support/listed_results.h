// Test support: a listing reduced to what a rerun of later phases must
// repeat, so that two runs of one job can be compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The text with every number replaced by '#', and the numbers apart.
struct LISTED {
  std::string shape;
  std::vector<double> numbers;
};

// The result tables of the output steps of an "output" listing ("Step No."
// to the CPU-time table) and, when with_solve, the iteration totals of the
// solve.
LISTED listed_results(const std::string& output, bool with_solve);

// Empty when both listings hold the same tables and their numbers agree to
// the five printed digits; otherwise what differs first.
std::string listed_difference(const LISTED& expected, const LISTED& listed);

// The total of the linear solves' iterations over the run's steps in the
// text of "convergence_history.json"; -1 when the text is no JSON.
int32_t solve_iterations(const std::string& history);
