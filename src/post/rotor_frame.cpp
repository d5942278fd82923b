// Results of a turned rotor in the fixed frame (post/rotor_frame.h).
#include "post/rotor_frame.h"

#include <cstdint>

#include "io/analysis_type.h"
#include "io/post_settings.h"
#include "mesh/meshed_model.h"
#include "option/dynamic_motion/motion.h"

namespace {
// A count, not a flag: when scopes overlap, turning stays on until the last of them is destroyed.
int32_t force_step_scopes = 0;
}

FORCE_FFT_STEP_RESULTS::FORCE_FFT_STEP_RESULTS() { ++force_step_scopes; }
FORCE_FFT_STEP_RESULTS::~FORCE_FFT_STEP_RESULTS() { --force_step_scopes; }

// Outside a sliding run this is false even while a scope lives; inside one, a nonzero post_fft
// needs a living scope to turn results.
bool rotor_results_turned() {
  return analysis_type.motion_sliding != 0 && (post_fft == 0 || force_step_scopes > 0);
}

void element_vector_to_fixed_frame(const _V_ELEMENT& e, double v[3]) {
  if (rotor_results_turned()) rotate_vector(v, v_element_model_data(&e));
}

void node_vector_to_fixed_frame(const _NODE& n, double v[3]) {
  if (rotor_results_turned()) rotate_vector(v, node_model_data(&n));
}

// Tests the same condition as the forward turn, so a round trip restores the vector only if no
// scope begins or ends between the two calls.
void node_vector_to_own_frame(const _NODE& n, double v[3]) {
  if (rotor_results_turned()) rotate_vector_back(v, node_model_data(&n));
}

MY_POINT element_point_in_fixed_frame(const _V_ELEMENT& e, const MY_POINT& p) {
  if (!rotor_results_turned()) return p;
  double q[3] = {p.x, p.y, p.z};
  move_point(q, v_element_model_data(&e));
  return MY_POINT{q[0], q[1], q[2]};
}

MY_POINT node_point_in_fixed_frame(const _NODE& n, const MY_POINT& p) {
  if (!rotor_results_turned()) return p;
  double q[3] = {p.x, p.y, p.z};
  move_point(q, node_model_data(&n));
  return MY_POINT{q[0], q[1], q[2]};
}

MY_POINT node_position_in_fixed_frame(const _NODE& n) { return node_point_in_fixed_frame(n, n.position); }

// Independent of post_fft and the scopes, unlike the functions above. With suberi 0.05 a 50 Hz run
// gives the material 2.5 Hz; an element without motion data, or with another motion type, keeps
// the full frequency.
double rotor_frequency_factor(const _V_ELEMENT& e) {
  if (analysis_type.analysis_ac == 0 || analysis_type.motion_sliding == 0) return 1.0;
  const _MOTION* motion = v_element_model_data(&e);
  return motion != nullptr && motion->type == MOTION_SLIDE ? motion->suberi : 1.0;
}
