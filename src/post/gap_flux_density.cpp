// The gap flux-density samples and their document.
#include "post/gap_flux_density.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "mesh/mesh_records.h"
#include "mesh/meshed_model.h"
#include "option/dynamic_motion/motion.h"
#include "option/dynamic_motion/motion_block.h"
#include "post/field_values.h"
#include "post/result_json.h"

namespace {

constexpr char GAP_B_JSON_NAME[] = "motorGapB.json";

// One gap element's centre and its B history. The four vectors grow together by one entry per
// collected step, so index s means the same step in each of them and in the step lists of
// GAP_SAMPLES.
struct GAP_POINT {
  double x = 0.0, y = 0.0, z = 0.0;
  std::vector<double> bx, by, bz, b;
};

// points[k] belongs to elements[k], and B arrays passed in or out use the same k. Nothing may
// reorder one without the other.
struct GAP_SAMPLES {
  bool started = false;
  JsonOutputData steps;
  std::vector<int32_t> elements;  // 0-based, in element table order
  std::vector<GAP_POINT> points;
};

GAP_SAMPLES samples;

// A sliding element of the first (stator) mesh.
bool gap_element(const _V_ELEMENT& e) {
  // Both tests in one compare: the slide bit must be set and every mesh index bit must be zero, so
  // a sliding element with a nonzero mesh index fails.
  const uint32_t mask = V_ELEMENT_SLIDE | V_ELEMENT_MESH_INDEX_MASK;
  return (e.flags & mask) == V_ELEMENT_SLIDE;
}

// Degrees between -180 and 180, so a point at 190 degrees is listed as -170 and sorts ahead of one
// at 0.
double degrees_of(double y, double x) { return std::atan2(y, x) * 180.0 / M_PI; }

double key_of(const GAP_POINT& p, int32_t kind) {
  switch (kind) {
    case 1:
      return p.x;
    case 2:
      return p.y;
    case 3:
      return p.z;
    default:
      return degrees_of(p.y, p.x);
  }
}

// Takes the stored centre when the element has one, otherwise maps the type's local centre to
// global coordinates.
MY_POINT centre_of(const _V_ELEMENT& e) {
  if (e.center != nullptr) return *e.center;
  const double* c = e.type->center;
  MY_POINT centre;
  _ELEMENT_POINT_DATA rec;
  element_local_to_global_ws(&e, c[0], c[1], c[2], &centre, &rec);
  return centre;
}

// The document orders and resolves its points by the first motion.
int32_t document_direction_kind() { return motion_count > 0 ? motion_table[0].direction_kind : 4; }

}  // namespace

// Replacing the whole struct drops the earlier steps and histories. started is set even when no
// element qualifies, so the document is then still written, with 0 points.
void init_gap_flux_density_samples() {
  samples = GAP_SAMPLES{};
  samples.started = true;
  for (int32_t i = 0; i < no_v_elements; ++i)
    if (gap_element(v_elements[i])) samples.elements.push_back(i);
  samples.points.resize(samples.elements.size());
}

int32_t gap_flux_density_point_count() {
  return samples.started ? static_cast<int32_t>(samples.elements.size()) : 0;
}

void gap_flux_density_values(double* B) {
  for (size_t k = 0; samples.started && k < samples.elements.size(); ++k) {
    const _V_ELEMENT& e = v_elements[samples.elements[k]];
    const double* c = e.type->center;
    element_B_at_local_point(&e, c[0], c[1], c[2], B + 3 * k);
  }
}

// Appends one entry to the step lists and to every point's history, which keeps their lengths
// equal.
void collect_gap_flux_density_values(int32_t step, double time, const double* B) {
  if (!samples.started) return;
  samples.steps.step_numbers.push_back(step);
  samples.steps.times.push_back(time);
  for (size_t k = 0; k < samples.elements.size(); ++k) {
    const _V_ELEMENT& e = v_elements[samples.elements[k]];
    const double* b = B + 3 * k;
    GAP_POINT& p = samples.points[k];
    const MY_POINT centre = centre_of(e);
    // The position is overwritten at each step; the document uses the one from the last collected
    // step.
    p.x = centre.x;
    p.y = centre.y;
    p.z = centre.z;
    p.bx.push_back(b[0]);
    p.by.push_back(b[1]);
    p.bz.push_back(b[2]);
    p.b.push_back(std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
  }
}

void collect_gap_flux_density_amplitudes(int32_t step, double time, const double* A) {
  if (!samples.started) return;
  const bool turning = document_direction_kind() == 4;
  std::vector<double> B(3 * samples.elements.size());
  for (size_t k = 0; k < samples.elements.size(); ++k) {
    const double* a = A + 6 * k;
    const std::complex<double> x(a[0], a[1]), y(a[2], a[3]), z(a[4], a[5]);
    double* b = B.data() + 3 * k;
    b[2] = std::abs(z);
    if (!turning) {
      b[0] = std::abs(x), b[1] = std::abs(y);
      continue;
    }
    // The amplitudes of the radial and tangential parts at the point, put
    // back into x and y so that the document's own turning lists them.
    const MY_POINT p = centre_of(v_elements[samples.elements[k]]);
    const double t = std::atan2(p.y, p.x), c = std::cos(t), sn = std::sin(t);
    // The turning must precede the absolute value, because x and y may differ in phase. At 45
    // degrees with x = 1 and y = i, r and q are both 1, giving b = (0, 1.414); build_gap_b_data
    // turns that back into br = 1 and btheta = 1.
    const double r = std::abs(x * c + y * sn), q = std::abs(-x * sn + y * c);
    b[0] = r * c - q * sn;
    b[1] = r * sn + q * c;
  }
  collect_gap_flux_density_values(step, time, B.data());
}

void collect_gap_flux_density(int32_t step, double time) {
  if (!samples.started) return;
  std::vector<double> B(3 * samples.elements.size());
  gap_flux_density_values(B.data());
  collect_gap_flux_density_values(step, time, B.data());
}

Json::Value build_gap_b_data(int32_t direction_kind) {
  if (!samples.started) return Json::Value();
  const std::vector<GAP_POINT>& points = samples.points;
  const bool turning = direction_kind == 4;
  // Sorts indices instead of the points, which must stay aligned with samples.elements.
  std::vector<size_t> order(points.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Equal keys keep the element order, so the document is the same on
  // every run.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return key_of(points[a], direction_kind) < key_of(points[b], direction_kind);
  });
  Json::Value g(Json::objectValue);
  g["magneticDensityUnit"] = "T";
  g["calculationPoints"] = static_cast<Json::Int>(points.size());
  Json::Value position;
  for (size_t k = 0; k < order.size(); ++k) {
    const GAP_POINT& p = points[order[k]];
    position["pointNum"].append(static_cast<Json::Int>(k + 1));
    if (turning) {
      position["r"].append(std::hypot(p.x, p.y));
      position["theta"].append(degrees_of(p.y, p.x));
    } else {
      position["x"].append(p.x);
      position["y"].append(p.y);
    }
    position["z"].append(p.z);
  }
  Json::Value density;
  // All histories have equal length, so the first point gives the step count. Without points it is
  // 0 and "magneticDensity" stays null, even if steps were collected.
  const size_t steps = points.empty() ? 0 : points[0].bx.size();
  for (size_t s = 0; s < steps; ++s) {
    Json::Value d(Json::objectValue);
    d["stepNo"] = samples.steps.step_numbers[s];
    // Same order as the position lists, so entry i of each component belongs to pointNum i + 1.
    for (size_t k : order) {
      const GAP_POINT& p = points[k];
      if (turning) {
        // Turns x and y into radial and tangential parts at the point's own angle: at (0, 2), B =
        // (-1, 0) gives br = 0 and btheta = 1.
        const double t = std::atan2(p.y, p.x), c = std::cos(t), sn = std::sin(t);
        d["br"].append(p.bx[s] * c + p.by[s] * sn);
        d["btheta"].append(-p.bx[s] * sn + p.by[s] * c);
      } else {
        d["bx"].append(p.bx[s]);
        d["by"].append(p.by[s]);
      }
      d["bz"].append(p.bz[s]);
      d["absB"].append(p.b[s]);
    }
    density.append(d);
  }
  g["position"] = position;
  g["magneticDensity"] = density;
  return g;
}

void write_gap_b_json() {
  if (!samples.started) return;
  Json::Value root;
  json_set_meta_data(&root["metaData"]);
  root["metaData"]["comments"] = "Gap B data for motor analysis.";
  root["timeStep"] = json_time_step_block(samples.steps);
  root["postData"]["gapB"] = build_gap_b_data(document_direction_kind());
  write_json_document(GAP_B_JSON_NAME, root);
}

// Also clears started, so later collect and write calls do nothing until the next set-up.
void free_gap_b_json() { samples = GAP_SAMPLES{}; }
