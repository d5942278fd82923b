// The transform of one periodic condition, from its JSON object or from the
// cards that follow the condition's own card.
#include <cmath>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "boundary/periodic_conditions.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/release_number.h"

namespace {

// Reads the geometry of one condition and stores it in the entry as a displacement, a rotation or
// both. The entry point sets the common fields, then picks by kind which values to read, using the
// JSON helpers or the card helpers. Each helper checks a value before recording it, in the echo
// for JSON and in element for cards. The card branches consume cards in a fixed order, so a
// reordered read would take the wrong card.
constexpr double pi = 3.14159265358979323846;

struct VECTOR3 {
  double v[3];
  // The comparison is exact: a tiny component counts as nonzero, and -0.0 counts as zero.
  bool zero() const { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }
};

// Works in degrees. A full turn of 360 passes, 0 does not, and NaN fails both comparisons.
bool angle_valid(double a) { return a > 0.0 && a <= 360.0; }

// The only direction a card translation of kind 1 may take: along a
// positive axis.
bool along_positive_axis(const VECTOR3& d) {
  // One component must be positive and the other two exactly zero. (0, 0, 0.1) passes; (0, 0,
  // -0.1) has no positive component, and (0.1, 0.1, 0) has two.
  int32_t positive = 0, zero = 0;
  for (double x : d.v) {
    positive += x > 0.0;
    zero += x == 0.0;
  }
  return positive == 1 && zero == 2;
}

void append_z_axis_a0_line() {
  const int32_t n = mesh_settings.a0_line_count + 1;
  // The block may move when it grows, so the pointer to the new line is taken only afterwards.
  // Each line takes six doubles: the third starts at index 12.
  mesh_settings.a0_lines = static_cast<double*>(checked_realloc(
      mesh_settings.a0_lines, sizeof(double) * 6 * static_cast<size_t>(n), __FILE__, __LINE__));
  double* line = &mesh_settings.a0_lines[6 * (n - 1)];
  // The added space is not zeroed by a reallocation, so all six values are written. The count
  // rises only once the line is complete.
  for (int32_t k = 0; k < 5; ++k) line[k] = 0.0;
  line[5] = 1.0;
  mesh_settings.a0_line_count = n;
}

Json::Value json_vector(const VECTOR3& d) {
  Json::Value a(Json::arrayValue);
  for (double x : d.v) a.append(x);
  return a;
}

// ---- JSON form ----

struct JSON_CONDITION {
  // Both members are references, so a JSON_CONDITION must not outlive the element and the echo it
  // was built from.
  const Json::Value& element;
  Json::Value& echo;
  // Copies the member as it stands in the input, not the number read from it. Callers have already
  // made sure the key exists.
  void copy(const char* key) { echo[key] = element[key]; }
};

// DXYZ or PXYZ: exactly three values, not all zero (a zero translation
// would pair every face with itself).
VECTOR3 json_vector3(JSON_CONDITION& c, const char* key) {
  std::vector<double> values;
  json_double_array(c.element, key, values);
  if (values.empty()) json_fatal_error(std::string("No ") + key + " keys found.", c.element);
  if (values.size() != 3) json_block_error(key);
  const VECTOR3 d = {{values[0], values[1], values[2]}};
  if (d.zero()) json_block_error(key);
  c.copy(key);
  return d;
}

// checked is false for SEPERATE_ANGLE, which may therefore be zero, negative or above 360.
double json_angle(JSON_CONDITION& c, const char* key, bool checked) {
  if (!c.element.isObject() || !c.element.isMember(key))
    json_fatal_error(std::string("No ") + key + " keys found.", c.element);
  const double a = json_expression_value(c.element, key);
  if (checked && !angle_valid(a)) json_block_error(key);
  c.copy(key);
  return a;
}

// ---- card form ----

VECTOR3 card_vector3(const char* heading, const char* key, Json::Value& element) {
  write_card_heading(heading);
  VECTOR3 d{};
  read_card_values(input_card_file, "%lf %lf %lf", &d.v[0], &d.v[1], &d.v[2]);
  if (d.zero()) card_error(input_card_file);
  // The vector is recorded as a three-value array, the form json_vector3 reads.
  element[key] = json_vector(d);
  return d;
}

double card_angle(const char* heading, const char* key, bool checked, Json::Value& element) {
  write_card_heading(heading);
  double a = 0.0;
  read_card_values(input_card_file, "%lf", &a);
  if (checked && !angle_valid(a)) card_error(input_card_file);
  // The recorded angle stays in degrees, as on the card; the caller converts it for the entry.
  element[key] = a;
  return a;
}

// Expects radians. The angle and its cosine and sine are set together so that they cannot
// disagree.
void set_rotation(_PERIODIC_CONDITION* entry, double angle) {
  entry->angle = angle;
  entry->cos_angle = std::cos(angle);
  entry->sin_angle = std::sin(angle);
}

}  // namespace

void read_periodic_transform(int32_t index, int32_t cyclic, _PERIODIC_CONDITION* entry,
                             int32_t symmetry, int32_t mesh_no, Json::Value& element,
                             Json::Value& echo_element) {
  const int32_t kind = cyclic >= 1 && cyclic <= 5 ? cyclic : 0;
  entry->index = index & 3;
  entry->kind = entry->cyclic_type = kind;
  entry->symmetry = symmetry;
  entry->mesh_no = mesh_no;
  // Kind 0 leaves before anything is read, so such a condition consumes no transform card and adds
  // no A0 line.
  if (kind == 0) return;
  // An antiperiodic rotation changes sign on the axis itself.
  if (kind == 2 && symmetry == 1) append_z_axis_a0_line();

  const bool json = is_json_input();
  JSON_CONDITION c{element, echo_element};
  switch (kind) {
    case 1: {
      VECTOR3 d{};
      if (json) {
        d = json_vector3(c, "DXYZ");
      } else {
        d = card_vector3("*   DX(m) *   DY(m) *   DZ(m) *\n", "DXYZ", element);
        if (!along_positive_axis(d)) card_error(input_card_file);
      }
      entry->dx = d.v[0];
      entry->dy = d.v[1];
      entry->dz = d.v[2];
      break;
    }
    case 2:
    case 3: {
      const double a = json ? json_angle(c, "ANGLE", true)
                            : card_angle("*   ANGLE(deg) *\n", "ANGLE", true, element);
      set_rotation(entry, a * pi / 180.0);
      double separate = 90.0;
      // The test uses the value in degrees as read, since 180 is exact there and the converted
      // angle is not. For an input older than release 11.1 no card is consumed for the separation
      // angle; from 11.1 on, a card with it must follow. Other angles silently keep 90 degrees.
      if (a == 180.0) {
        if (input_release_number < 11.1)
          print_message("* SEPERATE_ANGLE(deg) : use default 90deg *");
        else
          separate =
              json ? json_angle(c, "SEPERATE_ANGLE", false)
                   : card_angle("* SEPERATE_ANGLE(deg) *\n", "SEPERATE_ANGLE", false, element);
      }
      entry->separation_angle = separate * pi / 180.0;
      break;
    }
    case 4: {
      VECTOR3 d{};
      double pitch = 0.0;
      int32_t deform = 0;
      if (json) {
        d = json_vector3(c, "DXYZ");
        // Both keys are required: a missing one would leave the screw
        // without a pitch or without its twist switch.
        const bool has_pitch = json_number_key(element, "PITCH", &pitch);
        // Both keys are looked up before either is tested, so the message can name exactly what is
        // missing.
        const bool has_deform = json_int_key(element, "DEFORM", &deform);
        if (!has_pitch && !has_deform) json_fatal_error("No PITCH or DEFORM keys found.", element);
        if (!has_pitch) json_fatal_error("No PITCH keys found.", element);
        if (!has_deform) json_fatal_error("No DEFORM keys found.", element);
        if (pitch == 0.0 || !std::isfinite(pitch)) json_block_error("PITCH");
        if (!is_flag(deform)) json_block_error("DEFORM");
        c.copy("PITCH");
        c.copy("DEFORM");
      } else {
        write_card_heading("*   DX(m) *   DY(m) *   DZ(m) *  PITCH  * DEFORM *\n");
        read_card_values(input_card_file, "%lf %lf %lf %lf %d", &d.v[0], &d.v[1], &d.v[2], &pitch,
                         &deform);
        // Cards allow a screw only along z, in either direction; the JSON form accepts any nonzero
        // vector.
        if (d.v[0] != 0.0 || d.v[1] != 0.0 || d.v[2] == 0.0 || pitch == 0.0 || !is_flag(deform))
          card_error(input_card_file);
        element["DXYZ"] = json_vector(d);
        element["PITCH"] = pitch;
        element["DEFORM"] = deform;
      }
      entry->dx = d.v[0];
      entry->dy = d.v[1];
      entry->dz = d.v[2];
      entry->pitch = pitch;
      entry->deform = deform;
      // The length is never negative, so the sense of the rotation comes from the sign of the
      // pitch alone. A shift of 0.05 with pitch 0.2 turns by 0.05 * 2 pi / 0.2, a quarter turn;
      // pitch -0.2 turns it the other way.
      const double length = std::sqrt(d.v[0] * d.v[0] + d.v[1] * d.v[1] + d.v[2] * d.v[2]);
      set_rotation(entry, length * 2.0 * pi / pitch);
      break;
    }
    case 5: {
      const VECTOR3 d = json ? json_vector3(c, "DXYZ")
                             : card_vector3("*   DX(m) *   DY(m) *   DZ(m) *\n", "DXYZ", element);
      entry->dx = d.v[0];
      entry->dy = d.v[1];
      entry->dz = d.v[2];
      const VECTOR3 p = json ? json_vector3(c, "PXYZ")
                             : card_vector3("*   PX(m) *   PY(m) *   PZ(m) *\n", "PXYZ", element);
      // The axis is the first nonzero component of PXYZ: (0, 0.02, 0) gives 1. One always exists,
      // because an all-zero vector was refused above.
      for (int32_t k = 0; k < 3; ++k)
        if (p.v[k] != 0.0) {
          entry->axis = k;
          break;
        }
      // The entry keeps only the sum of the two vectors. DXYZ (0.1, 0, 0) with PXYZ (0, 0.02, 0)
      // is stored as (0.1, 0.02, 0), so the axis has to be taken from p itself.
      entry->dx += p.v[0];
      entry->dy += p.v[1];
      entry->dz += p.v[2];
      break;
    }
    default:
      break;
  }
}
