// Binding of coupling output signals to post-processing result values.
#include "controller/output_signal.h"

#include <cctype>
#include <string>

#include "basic/failure.h"
#include "basic/text_helpers.h"

// Points coupling signals at slots of a result array, matching them by name. bind_output_signal
// fetches the material ids and hands over to bind_output_signal_list, which turns the axis letter
// and digits of a name into an array index. Only addresses are stored, so values written to the
// array later show through the signals without a new binding, and the array must outlive their
// use.
_OUTPUT_SIGNAL* output_signals = nullptr;

void bind_output_signal(double* values, const char* kind) {
  if (output_signals == nullptr) return;
  int32_t count = 0;
  const int32_t* ids = volume_material_ids(&count);
  bind_output_signal_list(output_signals, values, kind, ids, count);
}

static void bind(_OUTPUT_SIGNAL* signal, double* value, const char* unit) {
  signal->value = value;
  signal->scale = 1.0;
  signal->unit = unit;
}

// The axis of an axis letter; another letter keeps the previous axis.
static int32_t axis_of(char letter, int32_t previous) {
  switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'X':
      return 0;
    case 'Y':
      return 1;
    case 'Z':
      return 2;
    default:
      return previous;
  }
}

static bool all_digits(const char* text) {
  // An empty text is no number, so a bare "Q" is not taken for a region signal.
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// The position of the signal's material id (the digits from text on).
static int32_t material_position(const _OUTPUT_SIGNAL* signal, const char* digits,
                                 const int32_t* material_ids, int32_t material_count) {
  const long id = digits_to_long(digits);
  for (int32_t k = 0; k < material_count; ++k)
    if (material_ids[k] == id) return k;
  // Signals earlier in the list are already bound when this ends the call.
  fail_invalid_argument(std::string("Output signal ") + signal->name + ": material id " + digits +
                        " is not in the material table.\n");
}

void bind_output_signal_list(_OUTPUT_SIGNAL* list, double* values, const char* kind,
                             const int32_t* material_ids, int32_t material_count) {
  if (string_equal_nocase(kind, "TIME")) {
    for (_OUTPUT_SIGNAL* s = list; s != nullptr; s = s->next)
      if (string_equal_nocase_n(s->name, "TIME", 4)) {
        bind(s, &values[0], "sec");
        // Later signals whose names also begin with TIME keep whatever binding they had.
        break;
      }
  } else if (string_equal_nocase_n(kind, "FORCT", 5)) {
    int32_t axis = 0;
    for (_OUTPUT_SIGNAL* s = list; s != nullptr; s = s->next) {
      const std::string name = s->name;
      if (name.size() != 6 || !string_equal_nocase_n(s->name, "FORC", 4) ||
          std::toupper(static_cast<unsigned char>(name[5])) != 'T')
        continue;
      axis = axis_of(name[4], axis);
      bind(s, &values[axis], "N");
    }
  } else if (string_equal_nocase_n(kind, "FORC", 4)) {
    int32_t axis = 0;
    for (_OUTPUT_SIGNAL* s = list; s != nullptr; s = s->next) {
      const std::string name = s->name;
      // The length test comes first so that name[4] and the digits from position 5 exist. FORCXT
      // drops out here because T is no digit, and a skipped signal leaves the carried axis
      // unchanged.
      if (name.size() < 6 || !string_equal_nocase_n(s->name, "FORC", 4) || !all_digits(s->name + 5))
        continue;
      axis = axis_of(name[4], axis);
      const int32_t k = material_position(s, s->name + 5, material_ids, material_count);
      // Three components per material: with ids {4, 9}, FORCZ9 gives k = 1 and axis 2, hence
      // values[5].
      bind(s, &values[3 * k + axis], "N");
    }
  } else if (string_equal_nocase_n(kind, "QT", 2)) {
    for (_OUTPUT_SIGNAL* s = list; s != nullptr; s = s->next)
      if (string_equal_nocase_n(s->name, "QT", 2)) {
        bind(s, &values[0], "W");
        break;
      }
  } else if (string_equal_nocase_n(kind, "Q", 1)) {
    for (_OUTPUT_SIGNAL* s = list; s != nullptr; s = s->next) {
      // The digit test also keeps QT, the total bound under its own kind, out of the region
      // signals.
      if (!string_equal_nocase_n(s->name, "Q", 1) || !all_digits(s->name + 1)) continue;
      const int32_t k = material_position(s, s->name + 1, material_ids, material_count);
      bind(s, &values[k], "W");
    }
  }
}
