// Whether the averaging interval of a turning rotor is a period in both
// frames (post/average_period.h).
#include "post/average_period.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>

#include "basic/failure.h"
#include "boundary/sliding_faces.h"
#include "circuit/circuit_data.h"
#include "io/analysis_type.h"
#include "io/post_settings.h"
#include "io/time_axis.h"
#include "matrix/step_services.h"
#include "mesh/meshed_model.h"
#include "mesh/mesh_settings.h"
#include "option/dynamic_motion/motion.h"
#include "option/dynamic_motion/motion_block.h"
#include "option/dynamic_motion/motion_steps.h"
#include "option/dynamic_motion/dynamic_motion.h"
#include "post/heat_averaging.h"
#include "post/output_step.h"
#include "property/mat_property.h"
#include "source/coil/coil_source_vector.h"
#include "source/field_sources.h"
#include "source/network/network_model.h"
#include "source/source_services.h"
#include "time_function/time_function.h"

double step_time(int32_t n) {
  double t = initial_time;
  int32_t left = n;
  for (int32_t g = 0; g < step_group_count && left > 0; ++g) {
    const int32_t k = g + 1 < step_group_count ? std::min(left, step_groups[g].no_steps) : left;
    t += k * step_groups[g].delta_time;
    left -= k;
  }
  return t;
}

namespace {

// The angle (degrees) whose turn maps a rotor's sliding face onto itself
// with the field as it was: the period of its transform, twice that when
// the partner values change sign.
double repeat_angle_degrees() {
  double angle = 360.0;
  for (int32_t i = 0; i < sliding_faces.no_faces; ++i) {
    const _PERIODIC_CONDITION* t = sliding_faces.faces[i].transform;
    if (t == nullptr || (t->kind != 2 && t->kind != 3) || t->angle <= 0.0) continue;
    const double a = t->angle * 180.0 / M_PI * (t->symmetry != 0 ? 2.0 : 1.0);
    angle = std::min(angle, a);
  }
  return angle;
}

std::string interval_text(int32_t first, int32_t last, double span) {
  std::ostringstream s;
  s.precision(9);
  s << "The averaging interval of steps " << first << " to " << last
    << " (AVERAGE of block \"10_2_Output_Files\", " << span << " s)";
  return s.str();
}

std::string remedy() {
  const bool rotor = analysis_type.motion_sliding != 0;
  return std::string(" Choose the STEP_INTERVAL of the first OUTPUT_STEP_SET (block "
                     "\"9_Output_Step\") and the step length so that one interval holds a "
                     "whole number of periods of every source") +
         (analysis_type.motion_coil != 0 ? " and of every motion of the coils" : "") +
         (rotor ? " and the rotor turns a whole number of repeat angles over it (a rotor at half "
                  "the speed of a rotating field: two of its periods).\n"
                : ".\n");
}

// What one time function of the field does over one interval from each of
// its steps: back to its value (to minus it for a half period).
void check_time_function(int32_t first, int32_t last, int32_t length, double sign,
                         const _TIME_FUNCTION* f, const std::string& what) {
  if (f == nullptr) return;
  double scale = 0.0;
  for (int32_t n = first; n <= last; ++n)
    scale = std::max(scale, std::fabs(time_function_value(step_time(n), f, 0)));
  for (int32_t n = first; n <= last; ++n) {
    const double t = step_time(n), later = step_time(n + length);
    const double now = time_function_value(t, f, 0), then = time_function_value(later, f, 0);
    if (std::fabs(then - sign * now) <= 1e-6 * std::max(scale, 1e-300)) continue;
    std::ostringstream s;
    s.precision(9);
    s << interval_text(first, last, later - t)
      << " is not a period of the field in the fixed frame: the time function " << what << " is "
      << now << " at time " << t << " and " << then << " one interval later"
      << (sign < 0 ? " (AVERAGE -1 takes the interval as a half period: it must be minus "
                     "its value)"
                   : "")
      << ".";
    fail_invalid_argument(s.str() + remedy());
  }
}

// Every time function that drives the field: the sources', the circuit's
// supplies' and the network's sources'.
void check_sources(int32_t first, int32_t last, int32_t length, double sign) {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* source = field_source_at(i);
    check_time_function(first, last, length, sign, source->time_function,
                        "TIME_ID " + std::to_string(source->time_id) + " of source SERIES_ID " +
                            std::to_string(source->series_id));
  }
  if (circuit_present != 0)
    for (int32_t k = 0; k < circuit.no_power_supplies; ++k) {
      const _POWER_SUPPLY& supply = circuit.power_supplies[k];
      check_time_function(first, last, length, sign, supply.time_function,
                          "TIME_ID " + std::to_string(supply.time_id) +
                              " of the CIRCUIT's power supply PS_ID " +
                              std::to_string(supply.ps_id));
    }
  if (network != nullptr)
    for (const _NETWORK_ELEMENT* e : network->elements)
      check_time_function(first, last, length, sign, e->time_function,
                          "TIME_ID " + std::to_string(e->time_id) + " of NETWORK element ID " +
                              std::to_string(e->id));
}

void check_rotors(int32_t first, int32_t last, int32_t length, double repeat) {
  for (int32_t m = 0; m < motion_count; ++m) {
    const _MOTION& motion = motion_table[m];
    if (motion.type != MOTION_SLIDE || motion.phi_function == nullptr) continue;
    for (int32_t n = first; n <= last; ++n) {
      const double t = step_time(n), later = step_time(n + length);
      const double turn = time_function_value(later, motion.phi_function, 0) -
                          time_function_value(t, motion.phi_function, 0);
      const double whole = std::round(turn / repeat);
      if (std::fabs(turn - whole * repeat) <= 1e-6 * repeat) continue;
      std::ostringstream s;
      s.precision(9);
      s << interval_text(first, last, later - t)
        << " is not a period of the field in the rotor's frame: SLIDE_MOTION MOTION_ID "
        << motion.motion_id << " turns the rotor by " << turn << " degrees from time " << t
        << " over it, no whole multiple of the sliding face's repeat angle of " << repeat
        << " degrees (the ANGLE of its periodic condition, twice that of an antiperiodic "
           "one).";
      fail_invalid_argument(s.str() + remedy());
    }
  }
}

// A component driven by the field force (a DYNAMIC time function) goes where the run put it:
// its history must put the coil back within DISTANCE_JUDGE one interval after each step of
// the interval (the interval before it where the run holds none after it).
void check_driven_component(int32_t first, int32_t last, int32_t length,
                            const _TIME_FUNCTION* f, const std::string& what) {
  const bool turn = f->parameters.dynamic != nullptr && f->parameters.dynamic->direction == 4;
  for (int32_t n = first; n <= last; ++n) {
    double now = 0.0, then = 0.0;
    int32_t other = n + length;
    if (!dynamic_position_at_step(f, n, &now))
      fail_invalid_argument(interval_text(first, last, step_time(last) - step_time(first - 1)) +
                            ": the history of the run (file motion) holds no position of the "
                            "time function " + what + " at step " + std::to_string(n) +
                            ". Run the solve phase again." + remedy());
    if (!dynamic_position_at_step(f, other, &then)) {
      other = n - length;
      if (other < 0 || !dynamic_position_at_step(f, other, &then))
        fail_invalid_argument(
            interval_text(first, last, step_time(last) - step_time(first - 1)) +
            " cannot be shown to be a period of the motion driven by the field force: the time "
            "function " + what + " is DYNAMIC and the run holds no interval of steps before or "
            "after it to compare its positions with. Solve at least one more interval of "
            "steps before or after it." + remedy());
    }
    const double apart = turn ? std::max(std::fabs(std::cos(now * M_PI / 180.0) -
                                                   std::cos(then * M_PI / 180.0)),
                                         std::fabs(std::sin(now * M_PI / 180.0) -
                                                   std::sin(then * M_PI / 180.0)))
                              : std::fabs(now - then);
    if (apart <= (turn ? 1e-9 : distance_judge)) continue;
    std::ostringstream s;
    s.precision(9);
    s << interval_text(first, last, step_time(last) - step_time(first - 1))
      << " is not a period of the field in the fixed frame: the field force drove the time "
         "function " << what << " to " << now << " at step " << n << " and to " << then
      << " at step " << other << ", one interval " << (other > n ? "later" : "earlier")
      << " (more than DISTANCE_JUDGE apart).";
    fail_invalid_argument(s.str() + remedy());
  }
}

// A moving coil's field in the fixed mesh is that of the place it stands
// at: every component of its motion comes back over the interval, also
// over a half period (the field then reverses with the coil in place).
// Driven components are checked once the run's history is known.
void check_coil_motions(int32_t first, int32_t last, int32_t length, bool history_known) {
  for (int32_t m = 0; m < motion_count; ++m) {
    const _MOTION& motion = motion_table[m];
    if (motion.type != MOTION_COIL && motion.type != MOTION_MESH_FOR_COIL) continue;
    const std::string kind = motion.type == MOTION_COIL ? "COIL_MOTION" : "MESH_MOTION_for_COIL";
    const std::pair<const _TIME_FUNCTION*, const char*> components[] = {
        {motion.x_function, "X_TIME_ID"},
        {motion.y_function, "Y_TIME_ID"},
        {motion.z_function, "Z_TIME_ID"},
        {motion.phi_function, "PHI_TIME_ID"}};
    for (const auto& [f, key] : components) {
      if (f == nullptr) continue;
      const std::string what = "TIME_ID " + std::to_string(f->time_id) + " (" + key + " of " +
                               kind + " MOTION_ID " + std::to_string(motion.motion_id) + ")";
      if (f->kind != TIME_DYNAMIC)
        check_time_function(first, last, length, 1.0, f, what);
      else if (history_known)
        check_driven_component(first, last, length, f, what);
    }
  }
}

// In a coil's region the coil's own field joins the stored one by the
// coil's amplitude alone, which holds for a coil that stays in place only.
void refuse_iron_loss_in_moving_coil_regions() {
  // A mesh moving against the coils moves every coil's field over it.
  bool mesh_moves = false;
  for (int32_t m = 0; m < motion_count; ++m)
    mesh_moves = mesh_moves || motion_table[m].type == MOTION_MESH_FOR_COIL;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind != SOURCE_COIL || s->kind_data == nullptr || !(mesh_moves || coil_source_moves(s)))
      continue;
    const int32_t region = coil_source_region(static_cast<const _COIL_SOURCE*>(s->kind_data));
    if (region == 0) continue;
    for (int32_t e = 0; e < no_v_elements; ++e) {
      const _MAT_PROPERTY* material = v_elements[e].material.property;
      if (v_element_rgn(&v_elements[e]) != region || material == nullptr ||
          material->magnetic == nullptr || material->magnetic->iron_loss == nullptr)
        continue;
      fail_invalid_argument(
          "Element " + std::to_string(v_elements[e].number) + " has an iron loss (IRON_LOSS of "
          "its material) and lies in the region of the moving COIL of SERIES_ID " +
          std::to_string(s->series_id) +
          ": the averages over a period (AVERAGE of \"10_2_Output_Files\") cannot take the "
          "harmonics of a moving coil's own field there. Give the iron a region code of 0 "
          "(POTENTIAL of its material) or set IRON_LOSS 0.\n");
    }
  }
}

}  // namespace

void refuse_averaging_interval_of_no_common_period(int32_t history_known) {
  if (analysis_type.analysis_transient == 0 || post_average == 0 ||
      output_step_sets.set_count <= 0)
    return;
  const bool sliding = analysis_type.motion_sliding != 0;
  // A mean of Joule heat or energy over any interval is what it says; the
  // iron loss's harmonics, and a turning rotor's in its own mesh, are not.
  if (!sliding && !averaged_iron_loss_selected()) return;
  const _AVERAGING_INTERVALS r = averaging_intervals(post_average);
  const double sign = post_average == -1 ? -1.0 : 1.0;
  const double repeat = sliding ? repeat_angle_degrees() : 0.0;
  for (int32_t k = 0; k < r.count; ++k) {
    const int32_t first = r.first_step + k * r.period, last = first + r.length - 1;
    check_sources(first, last, r.length, sign);
    if (sliding) check_rotors(first, last, r.length, repeat);
    if (analysis_type.motion_coil != 0)
      check_coil_motions(first, last, r.length, history_known != 0);
  }
  if (analysis_type.motion_coil != 0 && averaged_iron_loss_selected())
    refuse_iron_loss_in_moving_coil_regions();
}
