// The JSON post files of the JSON writer set: a head with the run's
// metaData and analysis conditions, then "postData", the step objects of
// the records ended in the file, written as text when each record ends.
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "post/step_value_rows.h"
#include "post/parallel_rows.h"
#include "post/text_fields.h"
#include "basic/failure.h"
#include "controller/run_settings.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "post/json_post_writer.h"
#include "post/result_json.h"

namespace {

struct JSON_POST_FILE {
  std::string name;  // the record's base name
  std::string path;
  FILE* stream = nullptr;  // null once closed
  bool has_step = false;
};

using JSON_ROWS = _STEP_VALUE_ROWS;

std::vector<JSON_POST_FILE> json_post_streams;
JSON_ROWS json_element_rows, json_node_rows;

bool json_format() { return post_data_format == MESH_FORMAT_JSON; }

// One label line: a string, or a list of strings.
using LABEL = std::vector<const char*>;

struct BLOCK_LABELS {
  LABEL name, attribute, unit;
};

// What a section of a record holds: a vector block (with a second scalar
// block of the fifth values when second.name is not empty), or a scalar
// list block of every value of the rows.
struct SECTION_LAYOUT {
  bool vector = false;
  BLOCK_LABELS first;
  BLOCK_LABELS second;
};

bool is(const char* record, const char* name) { return std::string(record) == name; }

const char* force_unit(int32_t option) { return option == 1 || option == 2 ? "N" : "N/m^3"; }

// Whether the ELEC record carries D and the energy density: the electro-
// static analysis and the AC variants of both electric analyses.
bool electro_static() {
  const _ANALYSIS_TYPE& a = analysis_type;
  return a.analysis_electric == 1 || (a.analysis_electric == 2 && a.analysis_ac != 0);
}

BLOCK_LABELS single(const char* name, const char* attribute, const char* unit) {
  return {{name}, {attribute}, {unit}};
}

SECTION_LAYOUT vector_layout(BLOCK_LABELS first, BLOCK_LABELS second = {}) {
  SECTION_LAYOUT l;
  l.vector = true;
  l.first = std::move(first);
  l.second = std::move(second);
  return l;
}

SECTION_LAYOUT list_layout(BLOCK_LABELS labels) {
  SECTION_LAYOUT l;
  l.first = std::move(labels);
  return l;
}

// The ELEC vector: E 2 the field; E 1 the current density, or the flux
// density of an electro-static analysis.
BLOCK_LABELS electric_vector() {
  if (post_file_e == 2) return single("ElectricFieldIntensity", "ELEC", "V/m");
  if (electro_static()) return single("ElectricFluxDensity", "ELEC", "C/m^2");
  return single("CurrentDensity", "ELEC", "A/m^2");
}

SECTION_LAYOUT element_layout(const char* r) {
  if (is(r, "BMAG"))
    return vector_layout(single("MagneticDensity", "BMAG", "T"),
                         post_file_magnetic == 11 ? single("MagneticEnergy", "BMAG", "J/m^3") : BLOCK_LABELS{});
  if (is(r, "CURR"))
    return vector_layout(single("CurrentDensity", "CURR", "A/m^2"), single("JouleLoss", "CURR", "W/m^3"));
  if (is(r, "SCUR"))
    return vector_layout(single("SurfaceCurrentDensity", "SCUR", "A/m"), single("JouleLoss", "SCUR", "W/m^3"));
  if (is(r, "LFOR")) return vector_layout(single("LorentzForce", "LFOR", force_unit(post_file_force_j_b)));
  if (is(r, "NFOR")) return vector_layout(single("NodalForce", "NFOR", force_unit(post_file_force_nodal)));
  if (is(r, "ELEC"))
    return vector_layout(electric_vector(), electro_static() ? single("ElectricEnergy", "ELEC", "J/m^3")
                                                                  : single("JouleLoss", "ELEC", "W/m^3"));
  if (is(r, "TEMP")) return vector_layout(single("HeatFluxDensity", "TEMP", "W/m^2"));
  if (is(r, "MAGNET")) {
    if (post_file_magnetization == -1) return vector_layout(single("MagneticIntensity", "HMAG", "A/m"));
    if (post_file_magnetization == 1) return vector_layout(single("Magnetization", "MAGN", "T"));
    if (post_file_magnetization == 2)
      return list_layout({{"DemagnetizationRate", "Permeance"}, {"DMAG", "PERM"}, {"-", "H"}});
  }
  if (is(r, "HEAT")) return list_layout({{"HeatDensity", "Heat"}, {"HEDN", "HEAT"}, {"W/m^3", "W"}});
  if (is(r, "SHET"))
    return list_layout({{"SurfaceHeatDensity", "SurfaceHeat"}, {"SHED", "SHEA"}, {"W/m^3", "W"}});
  if (is(r, "IRON_LOSS")) {
    const int32_t p = post_file_iron_loss, t = print_output.iron_loss;
    if (p != 3 && t == 1)
      return list_layout({{"EddyCurrentLossKg", "EddyCurrentLossW", "HysteresisLossKg", "HysteresisLossW"},
                          {"EL-DEN", "EL-VOL", "HL-DEN", "HL-VOL"},
                          {"W/kg", "W", "W/kg", "W"}});
    if (p != 3 && t == 2)
      return list_layout({{"EddyCurrentLossVol", "EddyCurrentLossW", "HysteresisLossVol", "HysteresisLossW"},
                          {"EL-DEN", "EL-VOL", "HL-DEN", "HL-VOL"},
                          {"W/m^3", "W", "W/m^3", "W"}});
    if (p == 3 && t == 2)
      return list_layout({{"HysteresisLossVol", "HysteresisLossW"}, {"HL-DEN", "HL-VOL"}, {"W/m^3", "W"}});
  }
  // Any other record: the values of each row under the record's name.
  return list_layout({{r}, {r}, {"-"}});
}

SECTION_LAYOUT node_layout(const char* r) {
  if (is(r, "DISP")) return vector_layout(single("Displacement", "DISP", "m"));
  if (is(r, "BMAG"))
    return vector_layout(single("MagneticDensity", "BMAG", "T"), single("MagneticFlux", "BMAG", "Wb"));
  if (is(r, "CURR"))
    return vector_layout(single("CurrentDensity", "CURR", "A/m^2"), single("JouleLoss", "CURR", "W/m^3"));
  if (is(r, "SCUR"))
    return vector_layout(single("SurfaceCurrentDensity", "SCUR", "A/m"), single("JouleLoss", "SCUR", "W/m^3"));
  if (is(r, "LFOR")) return vector_layout(single("LorentzForce", "LFOR", force_unit(post_file_force_j_b)));
  if (is(r, "NFOR")) return vector_layout(single("NodalForce", "NFOR", force_unit(post_file_force_nodal)));
  if (is(r, "ELEC")) return vector_layout(electric_vector(), single("ElectricPotential", "ELEC", "V"));
  if (is(r, "TEMP"))
    return vector_layout(single("HeatFluxDensity", "TEMP", "W/m^2"), single("Temperature", "TEMP", "K"));
  return list_layout({{r}, {r}, {"-"}});
}

// The vector kinds announce at least three values per row; fewer cannot
// form the vector, so such rows go out as a scalar list.
SECTION_LAYOUT fit(SECTION_LAYOUT l, const char* record, int32_t width) {
  if (l.vector && width < 3) return list_layout({{record}, {record}, {"-"}});
  return l;
}

void put_label(std::string* out, const char* key, const LABEL& label) {
  *out += "\t\t\t\t\t\"";
  *out += key;
  *out += "\" : ";
  if (label.size() == 1) {
    *out += "\"" + std::string(label[0]) + "\"";
  } else {
    *out += "[ ";
    for (size_t i = 0; i < label.size(); ++i) *out += (i > 0 ? ", \"" : "\"") + std::string(label[i]) + "\"";
    *out += " ]";
  }
  *out += ",\n";
}

void put_labels(std::string* out, const BLOCK_LABELS& b) {
  put_label(out, "postDataName", b.name);
  put_label(out, "attribute", b.attribute);
  put_label(out, "postUnit", b.unit);
}

// The digits of the reals: "%.6e", WIDE "%.8e".
struct NUMBER_FORMAT {
  int precision;
};

// Room for one real or id of a row list and its separator.
constexpr size_t JSON_FIELD_BYTES = 40;

// JSON has no NaN or infinity: such a value is written as null rather than
// as a text that no reader takes.
char* put_json_real(char* p, double v, const NUMBER_FORMAT& f) {
  if (!std::isfinite(v)) return put_text(p, "null");
  return ::put_e(p, v, 0, f.precision);
}

void put_real(std::string* out, double v, const NUMBER_FORMAT& f) {
  char text[JSON_FIELD_BYTES];
  out->append(text, static_cast<size_t>(put_json_real(text, v, f) - text));
}

void put_int(std::string* out, int32_t v) {
  char text[16];
  out->append(text, static_cast<size_t>(::put_int(text, v, 0) - text));
}

// A step object on its way into the file: the text between the row lists
// gathers in head and goes out before each list, the lists go out formatted
// on the job's threads.
struct STEP_TEXT {
  FILE* stream;
  std::string head;
  template <class FORMAT>
  void rows(size_t count, size_t max_row_bytes, const FORMAT& format) {
    std::fwrite(head.data(), 1, head.size(), stream);
    head.clear();
    write_rows_in_order(stream, static_cast<int64_t>(count), max_row_bytes, format);
  }
};

void put_ids(STEP_TEXT* out, const char* key, const std::vector<int32_t>& ids) {
  out->head += "\t\t\t\"";
  out->head += key;
  out->head += "\" : [ ";
  out->rows(ids.size(), JSON_FIELD_BYTES, [&ids](int64_t r, char* p) {
    if (r > 0) p = put_text(p, ", ");
    return ::put_int(p, ids[static_cast<size_t>(r)], 0);
  });
  out->head += "],\n";
}

// The vector block (and the second scalar block) of a section.
void put_vector_blocks(STEP_TEXT* out, const JSON_ROWS& b, const SECTION_LAYOUT& l, bool nodes,
                       const NUMBER_FORMAT& f) {
  const size_t w = static_cast<size_t>(b.width);
  const size_t rows = b.ids.size();
  out->head += "\t\t\t\"vectorPostData\" :\n\t\t\t[\n\t\t\t\t{\n";
  put_labels(&out->head, l.first);
  out->head += "\t\t\t\t\t\"vector\" : [ ";
  out->rows(rows, 4 * JSON_FIELD_BYTES, [&b, w, &f](int64_t r, char* p) {
    const double* v = &b.values[static_cast<size_t>(r) * w];
    p = r > 0 ? put_text(p, ",[ ") : put_text(p, "[ ");
    p = put_json_real(p, v[0], f);
    p = put_text(p, ", ");
    p = put_json_real(p, v[1], f);
    p = put_text(p, ", ");
    p = put_json_real(p, v[2], f);
    return put_text(p, " ]");
  });
  out->head += "], \n\t\t\t\t\t\"absolute\" : [ ";
  out->rows(rows, JSON_FIELD_BYTES, [&b, w, nodes, &f](int64_t r, char* p) {
    const double* v = &b.values[static_cast<size_t>(r) * w];
    if (r > 0) p = nodes ? put_text(p, ", ") : put_text(p, ",");
    return put_json_real(p, w == 3 ? std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]) : v[3], f);
  });
  out->head += "]\n\t\t\t\t}\n\t\t\t]";
  if (l.second.name.empty() || w < 5) return;
  out->head += ",\n\t\t\t\"scalarPostData\" :\n\t\t\t[\n\t\t\t\t{\n";
  put_labels(&out->head, l.second);
  out->head += "\t\t\t\t\t\"scalar\" : [ ";
  out->rows(rows, JSON_FIELD_BYTES, [&b, w, &f](int64_t r, char* p) {
    if (r > 0) p = put_text(p, ", ");
    return put_json_real(p, b.values[static_cast<size_t>(r) * w + 4], f);
  });
  out->head += " ]\n\t\t\t\t}\n\t\t\t]";
  if (!nodes) out->head += "\n";
}

void put_scalar_list(STEP_TEXT* out, const JSON_ROWS& b, const SECTION_LAYOUT& l, const NUMBER_FORMAT& f) {
  const size_t w = static_cast<size_t>(b.width);
  out->head += "\t\t\t\"scalarPostData\" :\n\t\t\t[\n\t\t\t\t{\n";
  put_labels(&out->head, l.first);
  out->head += "\t\t\t\t\t\"scalar\" : [ ";
  out->rows(b.ids.size(), (w + 2) * JSON_FIELD_BYTES, [&b, w, &f](int64_t r, char* p) {
    p = r > 0 ? put_text(p, ", [ ") : put_text(p, "[ ");
    for (size_t k = 0; k < w; ++k) {
      if (k > 0) p = put_text(p, ", ");
      p = put_json_real(p, b.values[static_cast<size_t>(r) * w + k], f);
    }
    return put_text(p, " ]");
  });
  out->head += "]\n\t\t\t\t}\n\t\t\t]\n";
}

// The step object into the file after separator.
void write_step_object(FILE* stream, const char* separator, int32_t step, const char* record, double time) {
  const NUMBER_FORMAT f{post_wide != 0 ? 8 : 6};
  const JSON_ROWS& e = json_element_rows;
  const JSON_ROWS& n = json_node_rows;
  const bool elements = !e.ids.empty(), nodes = !n.ids.empty();
  STEP_TEXT out{stream, separator};
  out.head += "\t{\n\t\t\"stepNum\" : ";
  put_int(&out.head, step);
  out.head += ",\n\t\t\"time\" : ";
  put_real(&out.head, time, f);
  out.head += elements || nodes ? ",\n" : "\n";
  if (elements) {
    out.head += "\t\t\"elementalData\" : \n\t\t{\n";
    put_ids(&out, "elementID", e.ids);
    const SECTION_LAYOUT l = fit(element_layout(record), record, e.width);
    if (l.vector)
      put_vector_blocks(&out, e, l, false, f);
    else
      put_scalar_list(&out, e, l, f);
    out.head += "\t\t}";
  }
  if (nodes) {
    if (elements) out.head += ",\n";
    out.head += "\t\t\"nodalData\" : \n\t\t{\n";
    put_ids(&out, "nodeID", n.ids);
    const SECTION_LAYOUT l = fit(node_layout(record), record, n.width);
    if (l.vector)
      put_vector_blocks(&out, n, l, true, f);
    else
      put_scalar_list(&out, n, l, f);
    out.head += "\n\t\t}";
  }
  out.head += "\n\t}";
  std::fwrite(out.head.data(), 1, out.head.size(), stream);
}

JSON_POST_FILE* file_of(const _BLOCKED_FILE* file) {
  if (file == nullptr) return nullptr;
  for (JSON_POST_FILE& f : json_post_streams)
    if (f.name == file->name) return &f;
  return nullptr;
}

// A record ended for a file this writer never opened would be lost: that
// is a fault of the output, not of the input.
JSON_POST_FILE& require_file(const _BLOCKED_FILE* file) {
  JSON_POST_FILE* f = file_of(file);
  if (f == nullptr || f->stream == nullptr)
    fail_logic_error(std::string("A result record was ended for the JSON post file \"") +
                     (file != nullptr ? file->name : "") + ".json\", which is not open.\n");
  return *f;
}

void close_entry(JSON_POST_FILE* f, bool tail) {
  if (f->stream == nullptr) return;
  if (tail) std::fputs("\n]\n}\n", f->stream);
  const bool failed = std::ferror(f->stream) != 0;
  const bool closed = std::fclose(f->stream) == 0;
  f->stream = nullptr;
  if (failed || !closed) fail_runtime_error("The JSON post file \"" + f->path + "\" cannot be written.\n");
}

}  // namespace

void json_post_begin_step(_BLOCKED_FILE* file, int32_t, int32_t, double) {
  require_file(file);
}

void json_post_alloc_step_buffers(int32_t element_rows, int32_t element_width, int32_t node_rows,
                                  int32_t node_width) {
  reset_step_rows(&json_element_rows, element_rows, element_width);
  reset_step_rows(&json_node_rows, node_rows, node_width);
}

void json_post_add_node_values(FILE*, int32_t node, int32_t count, const double* values) {
  append_step_row(&json_node_rows, node, values, count);
}

void json_post_add_element_values(FILE*, int32_t element, int32_t count, const double* values, int32_t) {
  append_step_row(&json_element_rows, element, values, count);
}

void json_post_add_node_vector(FILE*, int32_t node, MY_POINT v) {
  const double values[3] = {v.x, v.y, v.z};
  append_step_row(&json_node_rows, node, values, 3);
}

void json_post_write_step(_BLOCKED_FILE* file, int32_t step, const char* record, int32_t, int32_t,
                          double time) {
  JSON_POST_FILE& f = require_file(file);
  // Step objects of a file are separated by ",\n"; the first follows "[\n".
  write_step_object(f.stream, f.has_step ? ",\n" : "", step, record != nullptr ? record : "", time);
  f.has_step = true;
  clear_step_rows(&json_element_rows);
  clear_step_rows(&json_node_rows);
}

void json_post_open(const char* name) {
  if (!json_format()) return;
  JSON_POST_FILE* entry = nullptr;
  for (JSON_POST_FILE& f : json_post_streams)
    if (f.name == name) entry = &f;
  if (entry == nullptr) {
    json_post_streams.push_back(JSON_POST_FILE{});
    entry = &json_post_streams.back();
  }
  // A file opened again starts anew; the earlier one is complete first.
  close_entry(entry, true);
  entry->name = name;
  entry->path = std::string(work_directory != nullptr ? work_directory : "") + name + ".json";
  entry->has_step = false;
  entry->stream = std::fopen(entry->path.c_str(), "w");
  if (entry->stream == nullptr)
    fail_runtime_error("The JSON post file \"" + entry->path + "\" cannot be opened for writing.\n");
  Json::Value conditions;
  json_set_analysis_condition(&conditions);
  const std::string head = "{\n\"metaData\" :\n" + json_post_meta_text() + ",\n\"analysisConditions\" :\n" +
                           json_document_text(conditions) + ",\n\"postData\" : \n[\n";
  std::fwrite(head.data(), 1, head.size(), entry->stream);
}

void json_post_close() {
  for (JSON_POST_FILE& f : json_post_streams) close_entry(&f, true);
}

void free_json_post_files() {
  // Streams left open by a job that failed are closed without their tail.
  for (JSON_POST_FILE& f : json_post_streams)
    if (f.stream != nullptr) {
      std::fclose(f.stream);
      f.stream = nullptr;
    }
  std::vector<JSON_POST_FILE>().swap(json_post_streams);
  free_step_rows(&json_element_rows);
  free_step_rows(&json_node_rows);
}
