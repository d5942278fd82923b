// The time-function table: every time-dependent input of a job (source amplitudes, supplies,
// motions, switches) names a time function by TIME_ID; the table gives its value f(t) and its
// derivative df/dt.
//
// The table is filled once while the control input is read, looked up by TIME_ID when the
// other subsystems bind their inputs, evaluated on the job thread outside parallel regions,
// and emptied at the end of the job by free_time_functions.
#pragma once

#include <cstdint>

struct _PARSED_FUNCTIONS;
struct _DYNAMIC_MOTION;

// Kinds of time function (input OPTION 2 is stored as kind 0).
enum TIME_FUNCTION_KIND : int32_t {
  TIME_ANALYTIC = 0,
  TIME_TABLE = 1,
  TIME_DYNAMIC = 3,
  TIME_PSIM_LINK = 4,
  TIME_FORMULA = 11,
};

// C0 + C1 t + C2 E + C3 sin(wt) + C4 cos(wt) + C5 E sin(wt) + C6 E cos(wt), with
// E = exp(-t / TEXP) and w = 2 pi / TCYCLE. PHASE4 (radians) is already folded into C3 and C4.
struct _TIME_ANALYTIC {
  double C0, C1, C2, C3, C4, C5, C6;
  double TEXP;    // s
  double TCYCLE;  // s
  double PHASE4;  // radians, kept for reference only
};

// Piecewise-linear table, optionally periodic with period CYCLE (0: not periodic). The first
// and last segments extend linearly beyond the points.
struct _TIME_TABLE {
  int32_t point_count;
  double* times;  // s, input order (ascending expected)
  double* values;
  double time_epsilon;  // 1e-10 x smallest non-zero step; one-sided lookups shift by half
  double CYCLE;         // s
};

// A signal linked with an outside circuit simulator: the straight line through two samples.
struct _TIME_PSIM_LINK {
  int32_t PSIM_IN;   // simulator signal followed (>= 1)
  int32_t PSIM_OUT;  // output signal handed back (0: none)
  double sample_time_1, sample_time_2;
  double sample_value_1, sample_value_2;
  double initial_value;  // written by the network subsystem
};

struct _TIME_FUNCTION {
  int32_t time_id;
  int32_t kind;  // TIME_FUNCTION_KIND
  // amplitude * cos(angular_frequency t + phase), for AC analyses; set for input OPTION 0 and
  // 2, zero for the other kinds.
  double amplitude;
  double angular_frequency;  // rad/s
  double phase;              // radians
  // The kind's parameter record, owned by the table.
  union {
    _TIME_ANALYTIC* analytic;
    _TIME_TABLE* table;
    _DYNAMIC_MOTION* dynamic;
    _TIME_PSIM_LINK* psim;
    _PARSED_FUNCTIONS* formula;
  } parameters;
};

struct _TIME_FUNCTION_TABLE {
  int32_t time_function_count;
  _TIME_FUNCTION* functions;  // owned; addresses change while records are added
  int32_t psim_input_links;   // kind-4 functions and dynamic-motion coupling inputs
  int32_t psim_output_links;  // kind-4 functions with PSIM_OUT and dynamic-motion outputs
};

extern _TIME_FUNCTION_TABLE time_functions;
// 1 once a kind-4 function has been read.
extern int32_t psim_coupling;

// Appends one zeroed record and returns it; the caller fills time_id, kind and parameters.
// Record pointers taken earlier are invalid afterwards. Allocation failure ends the job.
_TIME_FUNCTION* add_time_function();

// The first record with this TIME_ID; 0 gives null. An id that no record has writes
// "Time Evolution ID <id> is not found." to "stderr" and "check" and throws
// std::invalid_argument.
_TIME_FUNCTION* find_time_function(int32_t time_id);

// The first kind-4 record following simulator signal psim_in; null when none (or 0).
_TIME_FUNCTION* find_psim_time_function(int32_t psim_in);

// f(t); null f gives 0. side +1 takes the right-hand limit at a jump of a table, -1 the
// left-hand limit, any other value the plain lookup. Formula kinds stop the job on an
// undefined value (std::logic_error). Allocates nothing.
double time_function_value(double t, const _TIME_FUNCTION* f, int32_t side);

// df/dt; null f gives 0. Tables give the slope of the segment in use; dynamic motions their
// velocity; PSIM links the slope through their two samples.
double time_function_derivative(double t, const _TIME_FUNCTION* f);

// The rate a difference over stored steps takes: sum of weights[k] g(times[k]) for the
// count steps of the window. A quantity of a time function listed beside the unknowns'
// difference must take the same one, or at a corner of the function (a ramp's end, a
// switch-on) the two rates part by the size of the step in slope.
struct _DIFFERENCE_WINDOW {
  int32_t count = 0;
  double times[3] = {0.0, 0.0, 0.0};
  double weights[3] = {0.0, 0.0, 0.0};
};

// The rate of f over the window, or df/dt at t for a null window.
double time_function_rate(double t, const _TIME_FUNCTION* f, const _DIFFERENCE_WINDOW* window);

// Frees every record's parameters and the array, writes 0 to *count (the address of
// time_functions.time_function_count), clears the link counts and the coupling flag, and
// frees the formula machine's stack.
void free_time_functions(int32_t* count);
