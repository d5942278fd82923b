// Evaluations per second of compiled formulas: a typical time function, its derivative, and a
// law with auxiliary functions and ranges.
#include <benchmark/benchmark.h>

#include "parser/formula.h"

namespace {

void evaluate(benchmark::State& state, const char* text, const char* derivative_name) {
  _PARSED_FUNCTIONS* set = parse_function_definition_text(text, "t", nullptr, nullptr, nullptr);
  double t = 0.0;
  double derivative = 0.0;
  double sum = 0.0;
  for (auto _ : state) {
    // Times within the first period keep the damped terms away from subnormal numbers.
    t += 1e-5;
    if (t > 0.02) t = 0.0;
    sum +=
        evaluate_parsed_function(set, &t, nullptr, nullptr, nullptr, derivative_name, &derivative);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  free_parsed_functions(&set);
  free_parser_stack();
}

const char* const kDampedSine =
    "a = 2.5; w = 2*PI*50; f(t) = a*exp(-t/0.02)*sin(w*t + 0.3) + 1.5*t**2;;";
const char* const kPiecewise =
    "[0 <= t < 0.01] rise(t) = 100*t; [0.01 <= t] hold(t) = 1; g(x) = x*x; "
    "f(t) = g(rise(t) + hold(t)) - 0.5*cos(314.159*t);;";

void BM_DampedSineValue(benchmark::State& state) { evaluate(state, kDampedSine, nullptr); }
void BM_DampedSineDerivative(benchmark::State& state) { evaluate(state, kDampedSine, "t"); }
void BM_PiecewiseWithCalls(benchmark::State& state) { evaluate(state, kPiecewise, nullptr); }

BENCHMARK(BM_DampedSineValue);
BENCHMARK(BM_DampedSineDerivative);
BENCHMARK(BM_PiecewiseWithCalls);

}  // namespace

BENCHMARK_MAIN();
