// The "output.json" document: result lists, their blocks and the file.
#include "post/output_json.h"

#include <json/json.h>

#include <map>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/job_file_names.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "post/result_json.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

// One table row over the output steps: per-step values by member name.
struct JSON_RECORD {
  // The number written for the row: a source, property, loop, surface or mesh number, depending on
  // the list. Where number_or_total() writes it, 0 stands for the total over all properties.
  int32_t number = 0;
  // Meaning depends on the list: averaging switch of a flux loop, kind of a circuit source, flux
  // switch of a network element, or division number of a coil. Other lists leave it at 0.
  int32_t flag = 0;
  // Only coil force rows use this, for the coil type.
  std::string text;
  // Only B_INTEG rows use the coordinates. They are overwritten at each step, so the file holds
  // those of the last step.
  double x = 0.0, y = 0.0, z = 0.0;
  // Entry k of each vector belongs to the k-th step added. A name that was never filled is simply
  // absent, and some blocks test for that to leave a member out.
  std::map<std::string, std::vector<double>> values;
};

// The values index both list_names and OUTPUT_DOCUMENT::lists, so a new list needs its name at the
// same position in list_names. LIST_COUNT must stay last because it sizes both arrays.
enum JSON_LIST : int32_t {
  LIST_ELECTROSTATIC,
  LIST_BINTEG,
  LIST_FLUX_LOOP,
  LIST_CUR_FLUX,
  LIST_SOURCE_HEAT,
  LIST_HEAT,
  LIST_SURFACE_HEAT,
  LIST_IMPEDANCE_HEAT,
  LIST_FORCE_JB,
  LIST_NODAL_FORCE,
  LIST_NODAL_FORCE_MESH,
  LIST_REGION_FORCE,
  LIST_MAGNETIC_ENERGY,
  LIST_ELECTRIC_ENERGY,
  LIST_IRON_LOSS,
  LIST_COIL_FORCE,
  LIST_CIRCUIT_SOURCES,
  LIST_POWER_SUPPLIES,
  LIST_NETWORK_ELEMENTS,
  LIST_COUNT
};

// Used only in the failure message of row_of(); the member names of the file are set in the block
// functions.
const char* const list_names[LIST_COUNT] = {
    "electro-static sources", "B_INTEG points", "flux loops", "current-flux surfaces", "source heat",
    "heat", "surface heat", "impedance heat", "J x B forces", "nodal forces",
    "nodal forces per mesh", "force regions", "magnetic energy", "electric energy", "iron loss",
    "coil forces", "circuit sources", "power supplies", "network elements"};

// A list can exist with no records, which is how a requested result without rows differs from one
// that was not requested.
struct JSON_LIST_STATE {
  bool exists = false;
  // True when rows are appended one after the other, false when create() has laid out a fixed
  // number of them.
  bool grows = true;
  std::vector<JSON_RECORD> records;
};

// Everything gathered during a run. The three Json values are filled at the start, while the steps
// and lists grow with each output step and are turned into Json only when the file is written.
struct OUTPUT_DOCUMENT {
  Json::Value meta_data, analysis_condition, post_data_list;
  JsonOutputData steps;
  JSON_LIST_STATE lists[LIST_COUNT];
};

// The one document that all json_add functions fill and write_output_json() reads.
OUTPUT_DOCUMENT result_json;

// Starts a list afresh, dropping any rows it had. A fixed_rows of 0 gives a list that grows on
// demand; 5 gives five default rows, of which only indices 0 to 4 are then valid.
void create(JSON_LIST list, size_t fixed_rows) {
  JSON_LIST_STATE& l = result_json.lists[list];
  l.exists = true;
  l.grows = fixed_rows == 0;
  l.records.assign(fixed_rows, JSON_RECORD{});
}

// Finds row number row, counted from 0, or appends it if it is the next one of a growing list.
// With two rows present, row 1 is found, row 2 is appended and row 3 fails, so rows must first
// arrive in order without gaps. Appending can move the records, so a returned reference must not
// be kept across another call for the same list.
JSON_RECORD& row_of(JSON_LIST list, int32_t row, bool create_list = false) {
  JSON_LIST_STATE& l = result_json.lists[list];
  // Lists that json_set_post_data_list() does not create, such as surface heat or force regions,
  // come into being here with their first value.
  if (!l.exists && create_list) create(list, 0);
  // A negative row becomes a huge unsigned number, which cannot equal the record count, so it ends
  // in the failure below instead of appending.
  const size_t r = static_cast<size_t>(row);
  if (l.exists && row >= 0 && r < l.records.size()) return l.records[r];
  if (l.exists && l.grows && r == l.records.size()) {
    l.records.emplace_back();
    return l.records.back();
  }
  fail_logic_error(std::string("Row ") + std::to_string(row) + " of the " + list_names[list] +
                   " of \"output.json\" does not exist.\n");
}

// The order of v is fixed: three force components, then three moments. The names must match those
// read by six_of().
void add_six(JSON_RECORD& r, const double v[6]) {
  static const char* const names[6] = {"forceX", "forceY", "forceZ", "forceMX", "forceMY", "forceMZ"};
  for (int32_t k = 0; k < 6; ++k) r.values[names[k]].push_back(v[k]);
}

// Starting from an explicit array value makes an empty vector come out as [] and not as null.
Json::Value array_of(const std::vector<double>& values) {
  Json::Value a(Json::arrayValue);
  for (double v : values) a.append(v);
  return a;
}

// A name the record does not have gives an empty array, so callers that want the member left out
// must test for it themselves.
Json::Value values_of(const JSON_RECORD& r, const char* name) {
  const auto at = r.values.find(name);
  return array_of(at != r.values.end() ? at->second : std::vector<double>());
}

// Property 0 is the row of the sum, so it is written as the word "total" and not as a number.
Json::Value number_or_total(int32_t number) { return number == 0 ? Json::Value("total") : Json::Value(number); }

// Used for the unit lists, where the position of a unit matches the order of the quantities in the
// rows.
Json::Value strings(std::initializer_list<const char*> items) {
  Json::Value a(Json::arrayValue);
  for (const char* s : items) a.append(s);
  return a;
}

// A data array: one object per record; null with no record.
template <typename F>
Json::Value data_array(JSON_LIST list, F object_of) {
  // The value starts as null and jsoncpp turns it into an array at the first append.
  Json::Value a;
  for (const JSON_RECORD& r : result_json.lists[list].records) a.append(object_of(r));
  return a;
}

// Tells whether the list was created, not whether it has rows.
bool exists(JSON_LIST list) { return result_json.lists[list].exists; }

// The kind of electric analysis decides what the second value of each source is: a charge in C for
// kind 1, a current in A for kind 2. For another kind neither the unit nor the second value is
// written.
Json::Value electrostatic_block() {
  if (!exists(LIST_ELECTROSTATIC)) return Json::Value();
  Json::Value b;
  const int32_t kind = analysis_type.analysis_electric;
  if (kind == 1) b["electrostaticUnit"] = strings({"V", "C"});
  if (kind == 2) b["electrostaticUnit"] = strings({"V", "A"});
  b["numSources"] = static_cast<Json::UInt>(result_json.lists[LIST_ELECTROSTATIC].records.size());
  b["sourceData"] = data_array(LIST_ELECTROSTATIC, [kind](const JSON_RECORD& r) {
    Json::Value o;
    o["sourceID"] = r.number;
    o["potential"] = values_of(r, "potential");
    if (kind == 1) o["charge"] = values_of(r, "second");
    if (kind == 2) o["current"] = values_of(r, "second");
    // The AC variant adds the phasors {real, imaginary} of the steps' values.
    const auto phasor = r.values.find("phasor");
    // The four numbers are the real and imaginary part of the potential, then those of the charge
    // or current, as json_add_electrostatic_phasor() stores them.
    if (phasor != r.values.end() && phasor->second.size() == 4) {
      Json::Value v(Json::arrayValue), q(Json::arrayValue);
      v.append(phasor->second[0]), v.append(phasor->second[1]);
      q.append(phasor->second[2]), q.append(phasor->second[3]);
      o["potentialPhasor"] = v;
      o[kind == 1 ? "chargePhasor" : "currentPhasor"] = q;
    }
    return o;
  });
  return b;
}

// Turns the storage around: records hold one vector per point over the steps, the file wants one
// object per step over the points. Three points and two steps give two objects, each with arrays
// of three numbers. The block is left out when input_mesh is set, even if values were collected.
Json::Value binteg_block() {
  if (!exists(LIST_BINTEG) || b_integ_points.input_mesh != 0) return Json::Value();
  const auto& records = result_json.lists[LIST_BINTEG].records;
  Json::Value b;
  b["coordinateUnit"] = "m";
  b["magneticDensityUnit"] = "T";
  b["calculationPoints"] = static_cast<Json::Int>(records.size());
  Json::Value points;
  // The points are written as parallel arrays, so entry i of pointNum, x, y and z describes the
  // same point. Point numbers start at 1.
  for (size_t i = 0; i < records.size(); ++i) {
    points["pointNum"].append(static_cast<Json::Int>(i + 1));
    points["x"].append(records[i].x);
    points["y"].append(records[i].y);
    points["z"].append(records[i].z);
  }
  b["points"] = points;
  Json::Value steps(Json::arrayValue);
  // The first point sets the number of steps for all points. Without points, or before any value
  // was added, it is 0 and magneticDensity stays an empty array.
  const size_t count = records.empty() ? 0 : records.front().values.count("bx") ? records.front().values.at("bx").size() : 0;
  for (size_t k = 0; k < count; ++k) {
    Json::Value s;
    // Step k of the values is matched with the k-th json_add_step_time() call; a step without such
    // a call gets number 0.
    s["stepNo"] = k < result_json.steps.step_numbers.size() ? result_json.steps.step_numbers[k] : 0;
    for (const char* name : {"bx", "by", "bz", "absB"}) {
      Json::Value a(Json::arrayValue);
      for (const JSON_RECORD& r : records) {
        const auto at = r.values.find(name);
        // A point with fewer values than the first is filled up with 0.0, so the arrays of a step
        // keep one entry per point.
        a.append(at != r.values.end() && k < at->second.size() ? at->second[k] : 0.0);
      }
      s[name] = a;
    }
    steps.append(s);
  }
  b["magneticDensity"] = steps;
  return b;
}

// The averaging switch of the first loop decides the unit list for the whole block, while each
// loop writes absB only if it has such values.
Json::Value mag_flux_block() {
  if (!exists(LIST_FLUX_LOOP)) return Json::Value();
  const auto& records = result_json.lists[LIST_FLUX_LOOP].records;
  Json::Value b;
  b["fluxUnit"] = !records.empty() && records.front().flag != 0 ? strings({"Wb", "T"}) : strings({"Wb"});
  b["numLoops"] = static_cast<Json::Int>(records.size());
  b["fluxData"] = data_array(LIST_FLUX_LOOP, [](const JSON_RECORD& r) {
    Json::Value o;
    o["loopNum"] = r.number;
    o["flux"] = values_of(r, "flux");
    if (r.values.count("absB") != 0 && !r.values.at("absB").empty()) o["absB"] = values_of(r, "absB");
    return o;
  });
  return b;
}

// The count is the number of rows laid out at the start, so a surface that received no value is
// still listed, with number 0 and an empty current array.
Json::Value cur_flux_block() {
  if (!exists(LIST_CUR_FLUX)) return Json::Value();
  Json::Value b;
  b["currentUnit"] = strings({"A"});
  b["numLoops"] = static_cast<Json::Int>(result_json.lists[LIST_CUR_FLUX].records.size());
  b["currentData"] = data_array(LIST_CUR_FLUX, [](const JSON_RECORD& r) {
    Json::Value o;
    o["surfaceNum"] = r.number;
    o["current"] = values_of(r, "current");
    return o;
  });
  return b;
}

// The listing prints the Joule loss of the sources also when no HEAT is
// asked for; the block then holds their rows alone.
Json::Value heat_block() {
  // The source heat list is created for each run, so its existence says nothing and its records
  // are tested instead. Surface or impedance heat alone does not open the block.
  if (!exists(LIST_HEAT) && result_json.lists[LIST_SOURCE_HEAT].records.empty()) return Json::Value();
  Json::Value b;
  b["heatUnit"] = "W";
  b["heatData"] = data_array(LIST_HEAT, [](const JSON_RECORD& r) {
    Json::Value o;
    o["propertyNum"] = number_or_total(r.number);
    o["heat"] = values_of(r, "heat");
    return o;
  });
  // The three additional arrays are left out when empty, unlike heatData, which is then written as
  // null.
  if (!result_json.lists[LIST_SURFACE_HEAT].records.empty())
    b["surfaceHeatData"] = data_array(LIST_SURFACE_HEAT, [](const JSON_RECORD& r) {
      Json::Value o;
      o["smatNum"] = r.number;
      o["heat"] = values_of(r, "heat");
      return o;
    });
  if (!result_json.lists[LIST_IMPEDANCE_HEAT].records.empty())
    b["impedanceHeatData"] = data_array(LIST_IMPEDANCE_HEAT, [](const JSON_RECORD& r) {
      Json::Value o;
      o["surfacePropertyNum"] = number_or_total(r.number);
      o["heat"] = values_of(r, "heat");
      return o;
    });
  if (!result_json.lists[LIST_SOURCE_HEAT].records.empty())
    b["sourceHeatData"] = data_array(LIST_SOURCE_HEAT, [](const JSON_RECORD& r) {
      Json::Value o;
      o["sourceNum"] = r.number;
      o["heat"] = values_of(r, "heat");
      return o;
    });
  return b;
}

// Only a circuit gives the source rows meaning; averaged output and the
// harmonic orders of a transient run's FFT list none.
Json::Value circuit_block() {
  // These conditions are checked when writing, since rows may have been collected all the same:
  // row_of() creates a list on its first value.
  const bool fft_orders = analysis_type.analysis_ac == 0 && post_fft != 0;
  if ((circuit_present == 0 && network_present == 0) || post_average != 0 || fft_orders ||
      !exists(LIST_CIRCUIT_SOURCES))
    return Json::Value();
  Json::Value b;
  b["circuitUnit"] = strings({"A", "V", "Wb"});
  b["sourceData"] = data_array(LIST_CIRCUIT_SOURCES, [](const JSON_RECORD& r) {
    Json::Value o;
    o["serialNum"] = r.number;
    o["current"] = values_of(r, "current");
    o["voltage"] = values_of(r, "voltage");
    // The test mirrors the one in json_add_source_circuit_value(), which stores no flux for this
    // kind.
    if (r.flag != SOURCE_SUFCUR) o["flux"] = values_of(r, "flux");
    return o;
  });
  b["powerSourceData"] = data_array(LIST_POWER_SUPPLIES, [](const JSON_RECORD& r) {
    Json::Value o;
    o["serialNum"] = r.number;
    o["current"] = values_of(r, "current");
    o["voltage"] = values_of(r, "voltage");
    return o;
  });
  if (network_present != 0)
    b["networkData"] = data_array(LIST_NETWORK_ELEMENTS, [](const JSON_RECORD& r) {
      Json::Value o;
      o["serialNum"] = r.number;
      o["current"] = values_of(r, "current");
      o["voltage"] = values_of(r, "voltage");
      // Here the flag is the has_flux argument of json_add_network_value(), so elements without a
      // flux have no such member.
      if (r.flag != 0) o["flux"] = values_of(r, "flux");
      return o;
    });
  return b;
}

// The number is taken as a Json value so that a row can be labelled by an integer, by "total" or
// by a mesh name, all under propertyNum.
Json::Value six_of(const JSON_RECORD& r, Json::Value number) {
  Json::Value o;
  o["propertyNum"] = number;
  for (const char* name : {"forceX", "forceY", "forceZ", "forceMX", "forceMY", "forceMZ"})
    o[name] = values_of(r, name);
  return o;
}

Json::Value force_jb_block() {
  if (!exists(LIST_FORCE_JB)) return Json::Value();
  Json::Value b;
  b["forceUnit"] = strings({"N", "Nm"});
  b["forceJBData"] = data_array(LIST_FORCE_JB, [](const JSON_RECORD& r) { return six_of(r, number_or_total(r.number)); });
  return b;
}

// Puts the rows per property and the rows per mesh into one array, and the force regions into a
// second. Mesh and region rows appear only if the nodal force list itself exists.
Json::Value force_nodal_block() {
  if (!exists(LIST_NODAL_FORCE)) return Json::Value();
  Json::Value b;
  b["forceUnit"] = strings({"N", "Nm"});
  Json::Value data = data_array(LIST_NODAL_FORCE, [](const JSON_RECORD& r) { return six_of(r, number_or_total(r.number)); });
  for (const JSON_RECORD& r : result_json.lists[LIST_NODAL_FORCE_MESH].records) {
    // Mesh 0 gives "stator", mesh 1 "rotor" and mesh 2 "rotor2"; the number is added only from the
    // second rotor on.
    const std::string name = r.number == 0 ? "stator" : r.number == 1 ? "rotor" : "rotor" + std::to_string(r.number);
    data.append(six_of(r, name));
  }
  b["forceNodalData"] = data;
  if (exists(LIST_REGION_FORCE))
    b["forceNodalExtendData"] = data_array(LIST_REGION_FORCE, [](const JSON_RECORD& r) { return six_of(r, r.number); });
  return b;
}

Json::Value magnetic_energy_block() {
  if (!exists(LIST_MAGNETIC_ENERGY)) return Json::Value();
  Json::Value b;
  b["energyUnit"] = "J";
  b["magneticEnergyData"] = data_array(LIST_MAGNETIC_ENERGY, [](const JSON_RECORD& r) {
    Json::Value o;
    o["propertyNum"] = r.number;
    o["energy"] = values_of(r, "energy");
    // The presence of a coenergy decides for both members. If only two values were given per step,
    // bh2 is written as an empty array.
    if (r.values.count("coenergy") != 0) {
      o["coenergy"] = values_of(r, "coenergy");
      o["bh2"] = values_of(r, "bh2");
    }
    return o;
  });
  return b;
}

// Unlike the magnetic block, coenergy is written for each row, as an empty array if none was
// given.
Json::Value electric_energy_block() {
  if (!exists(LIST_ELECTRIC_ENERGY)) return Json::Value();
  Json::Value b;
  b["energyUnit"] = "J";
  b["electricEnergyData"] = data_array(LIST_ELECTRIC_ENERGY, [](const JSON_RECORD& r) {
    Json::Value o;
    o["propertyNum"] = r.number;
    o["energy"] = values_of(r, "energy");
    o["coenergy"] = values_of(r, "coenergy");
    return o;
  });
  return b;
}

Json::Value iron_loss_block() {
  if (!exists(LIST_IRON_LOSS)) return Json::Value();
  Json::Value b;
  b["lossUnit"] = "W";
  const int32_t type = print_output.iron_loss;
  // The type is read from the print settings at the time of writing, not stored with the rows.
  b["type"] = type == 1 ? "minMax" : type == 2 ? "waveform" : type == 3 ? "playmodel" : "";
  b["ironLossData"] = data_array(LIST_IRON_LOSS, [](const JSON_RECORD& r) {
    Json::Value o;
    o["propertyNum"] = r.number;
    o["jouleLoss"] = values_of(r, "jouleLoss");
    o["hysteresisLoss"] = values_of(r, "hysteresisLoss");
    return o;
  });
  return b;
}

// A row is one division of a coil, named by series number, coil type and division number together,
// with forces only and no moments.
Json::Value coil_force_block() {
  if (!exists(LIST_COIL_FORCE)) return Json::Value();
  Json::Value b;
  b["forceUnit"] = "N";
  b["coilForceData"] = data_array(LIST_COIL_FORCE, [](const JSON_RECORD& r) {
    Json::Value o;
    o["seriesNum"] = r.number;
    o["coilType"] = r.text;
    o["divisionNum"] = r.flag;
    for (const char* name : {"forceX", "forceY", "forceZ"}) o[name] = values_of(r, name);
    return o;
  });
  return b;
}

}  // namespace

// Must run before the first json_add call of a run, since it clears the document and creates the
// lists for the requested output. The names follow the order of the tests below.
void json_set_post_data_list() {
  clear_result_json();
  json_set_meta_data(&result_json.meta_data);
  json_set_analysis_condition(&result_json.analysis_condition);
  Json::Value names;
  // Created without a name in the data list, because source heat can be reported when no HEAT was
  // requested.
  create(LIST_SOURCE_HEAT, 0);
  if (analysis_type.analysis_electric != 0) {
    names.append("ELECTRICAL_POTENTIAL");
    create(LIST_ELECTROSTATIC, 0);
  }
  if (analysis_type.analysis_thermal == 0 && post_average == 0 && circuit_present != 0) {
    names.append("CIRCUIT");
    // One row per field source is laid out in advance, so rows may be filled in any sequence and
    // some may stay empty. The lower limit of 0 keeps a negative count from turning into a huge
    // size.
    create(LIST_CIRCUIT_SOURCES, static_cast<size_t>(std::max(field_sources.count, 0)));
    create(LIST_POWER_SUPPLIES, 0);
  }
  if (analysis_type.analysis_thermal == 0 && post_average == 0 && network_present != 0) {
    names.append("NETWORK");
    // With both a circuit and a network this list is created twice. That loses nothing, since no
    // values have been added yet and the row count is the same.
    create(LIST_CIRCUIT_SOURCES, static_cast<size_t>(std::max(field_sources.count, 0)));
    create(LIST_NETWORK_ELEMENTS, 0);
  }
  if (print_output.b_integ != 0) {
    names.append("B_INTEG");
    // A point count of 0 makes this a growing list, as create() treats 0 fixed rows that way;
    // otherwise a point beyond the count is a failure.
    create(LIST_BINTEG, static_cast<size_t>(std::max(b_integ_points.point_count, 0)));
  }
  if (mag_flux_loops.present != 0) {
    names.append("FLUX_LOOP");
    create(LIST_FLUX_LOOP, static_cast<size_t>(std::max(mag_flux_loops.loop_count, 0)));
  }
  if (cur_flux_surfaces.write_option != 0) {
    names.append("CURR_FLUX");
    create(LIST_CUR_FLUX, static_cast<size_t>(std::max(cur_flux_surfaces.surface_count, 0)));
  }
  if (print_output.force_j_b != 0) {
    names.append("FORCE_JB");
    create(LIST_FORCE_JB, 0);
  }
  if (print_output.force_nodal != 0) {
    names.append("NODAL_FORCE");
    create(LIST_NODAL_FORCE, 0);
  }
  if (print_output.magnetic_energy != 0) {
    names.append("MAGNETIC_ENERGY");
    create(LIST_MAGNETIC_ENERGY, 0);
  }
  if (post_file_coil_force != 0) {
    names.append("COIL_FORCE");
    create(LIST_COIL_FORCE, 0);
  }
  if (print_output.heat != 0 || post_file_heat != 0) {
    names.append("HEAT");
    create(LIST_HEAT, 0);
  }
  if (print_output.iron_loss != 0) {
    names.append("IRON_LOSS");
    create(LIST_IRON_LOSS, 0);
  }
  // With nothing requested the names are still null, whose size is 0, so numData is 0 and dataList
  // is null.
  result_json.post_data_list["numData"] = static_cast<Json::UInt>(names.size());
  result_json.post_data_list["dataList"] = names;
}

// Call once per output step, in the same sequence as the values, because rows carry no step number
// and are matched by position.
void json_add_step_time(int32_t step, double value) {
  result_json.steps.step_numbers.push_back(step);
  // Averaged AC output has one frequency in place of a time series; a later call overwrites it,
  // while the step number is still appended.
  if (analysis_type.analysis_ac != 0 && post_average != 0)
    result_json.steps.frequency = value;
  else
    result_json.steps.times.push_back(value);
}

void json_add_electrostatic_value(int32_t number, int32_t source_id, double potential, double second) {
  // Here number counts from 1, so source 1 goes to row 0. A number of 0 gives row -1 and ends in
  // the failure of row_of().
  JSON_RECORD& r = row_of(LIST_ELECTROSTATIC, number - 1, true);
  r.number = source_id;
  r.values["potential"].push_back(potential);
  r.values["second"].push_back(second);
}

void json_add_electrostatic_phasor(int32_t number, double potential_re, double potential_im,
                                  double second_re, double second_im) {
  JSON_RECORD& r = row_of(LIST_ELECTROSTATIC, number - 1, true);
  // Assigned and not appended, so a repeated call replaces the phasor. The source number is not
  // set here; it comes from json_add_electrostatic_value() for the same row.
  r.values["phasor"] = {potential_re, potential_im, second_re, second_im};
}

// Each call adds one step for the points given. The index in the vector is the row, so the points
// must keep their order from step to step.
void json_add_binteg_points(const std::vector<JSON_POINT_B>& points) {
  for (size_t i = 0; i < points.size(); ++i) {
    // The list is not created on demand here: without B_INTEG output requested at the start, the
    // first point is a failure.
    JSON_RECORD& r = row_of(LIST_BINTEG, static_cast<int32_t>(i));
    const JSON_POINT_B& p = points[i];
    r.x = p.x, r.y = p.y, r.z = p.z;
    r.values["bx"].push_back(p.bx);
    r.values["by"].push_back(p.by);
    r.values["bz"].push_back(p.bz);
    r.values["absB"].push_back(p.b);
  }
}

void json_add_flux_loop(int32_t average_b, int32_t row, int32_t loop, double flux, double mean_b) {
  JSON_RECORD& r = row_of(LIST_FLUX_LOOP, row, true);
  r.number = loop;
  r.flag = average_b;
  r.values["flux"].push_back(flux);
  // Without averaging the member is never created, which is what mag_flux_block() tests to leave
  // absB out.
  if (average_b != 0) r.values["absB"].push_back(mean_b);
}

void json_add_current_flux(int32_t row, int32_t surface_id, double current) {
  JSON_RECORD& r = row_of(LIST_CUR_FLUX, row, true);
  r.number = surface_id;
  r.values["current"].push_back(current);
}

// One value of "heat" in row row of a heat list, the row numbered number.
static void add_heat_row(JSON_LIST list, int32_t row, int32_t number, double heat) {
  // The number is set again at each step, which does no harm as long as a row keeps the same
  // meaning throughout the run.
  JSON_RECORD& r = row_of(list, row, true);
  r.number = number;
  r.values["heat"].push_back(heat);
}

void json_add_source_heat(int32_t row, int32_t source_id, double heat) {
  add_heat_row(LIST_SOURCE_HEAT, row, source_id, heat);
}

// The source must not be null, but its state may be.
void json_add_source_circuit_value(int32_t row, const _FIELD_SOURCE* source) {
  JSON_RECORD& r = row_of(LIST_CIRCUIT_SOURCES, row, true);
  r.number = static_cast<int32_t>(source->series_id);
  r.flag = source->kind;
  // A source without a state keeps its number and kind but gains no values in this step, so its
  // arrays stay shorter than those of the others.
  if (source->state == nullptr) return;
  r.values["current"].push_back(source->state->current);
  r.values["voltage"].push_back(source->state->voltage);
  if (source->kind != SOURCE_SUFCUR) r.values["flux"].push_back(source->state->flux);
}

void json_add_power_supply_value(int32_t row, int32_t ps_id, double current, double voltage) {
  JSON_RECORD& r = row_of(LIST_POWER_SUPPLIES, row, true);
  r.number = ps_id;
  r.values["current"].push_back(current);
  r.values["voltage"].push_back(voltage);
}

void json_add_network_value(int32_t row, int32_t id, int32_t has_flux, double current,
                            double voltage, double flux) {
  JSON_RECORD& r = row_of(LIST_NETWORK_ELEMENTS, row, true);
  r.number = id;
  r.flag = has_flux;
  r.values["current"].push_back(current);
  r.values["voltage"].push_back(voltage);
  // The switch should stay the same for an element over all steps: the last one decides whether
  // flux is written, and a step without it leaves the vector one entry short.
  if (has_flux != 0) r.values["flux"].push_back(flux);
}

void json_add_heat(int32_t row, int32_t property, double heat) {
  add_heat_row(LIST_HEAT, row, property, heat);
}

void json_add_surface_heat(int32_t row, int32_t smat_id, double heat) {
  add_heat_row(LIST_SURFACE_HEAT, row, smat_id, heat);
}

void json_add_impedance_heat(int32_t row, int32_t smat_id, double heat) {
  add_heat_row(LIST_IMPEDANCE_HEAT, row, smat_id, heat);
}

// Property 0 marks the total row; v holds three forces and then three moments.
void json_add_force_jb(int32_t row, int32_t property, const double v[6]) {
  JSON_RECORD& r = row_of(LIST_FORCE_JB, row, true);
  r.number = property;
  add_six(r, v);
}

void json_add_nodal_force(int32_t row, int32_t property, const double v[6]) {
  JSON_RECORD& r = row_of(LIST_NODAL_FORCE, row, true);
  r.number = property;
  add_six(r, v);
}

void json_add_nodal_force_extended(int32_t mesh, const double v[6]) {
  // The mesh number is also the row, so in the first step meshes must come as 0, 1, 2 and so on
  // without a gap.
  JSON_RECORD& r = row_of(LIST_NODAL_FORCE_MESH, mesh, true);
  r.number = mesh;
  add_six(r, v);
}

void json_add_region_force(int32_t row, const double v[6]) {
  JSON_RECORD& r = row_of(LIST_REGION_FORCE, row, true);
  // Regions have no number of their own here: row 0 becomes region 1.
  r.number = row + 1;
  add_six(r, v);
}

// The position in values gives the meaning: energy, then coenergy, then bh2. A shorter vector just
// leaves the later names unfilled, and entries past the third are ignored.
void json_add_magnetic_energy(int32_t row, int32_t property, const std::vector<double>& values) {
  JSON_RECORD& r = row_of(LIST_MAGNETIC_ENERGY, row, true);
  r.number = property;
  if (!values.empty()) r.values["energy"].push_back(values[0]);
  if (values.size() >= 2) r.values["coenergy"].push_back(values[1]);
  if (values.size() >= 3) r.values["bh2"].push_back(values[2]);
}

void json_add_electric_energy(int32_t row, int32_t property, const std::vector<double>& values) {
  JSON_RECORD& r = row_of(LIST_ELECTRIC_ENERGY, row, true);
  r.number = property;
  if (!values.empty()) r.values["energy"].push_back(values[0]);
  if (values.size() >= 2) r.values["coenergy"].push_back(values[1]);
}

// The first value is the Joule loss, the second the hysteresis loss; a missing one leaves its
// array without an entry for this step.
void json_add_iron_loss(int32_t row, int32_t property, const std::vector<double>& values) {
  JSON_RECORD& r = row_of(LIST_IRON_LOSS, row, true);
  r.number = property;
  if (!values.empty()) r.values["jouleLoss"].push_back(values[0]);
  if (values.size() >= 2) r.values["hysteresisLoss"].push_back(values[1]);
}

// The force must have three components. The coil type is copied into the record, so the caller's
// string need not outlive the call.
void json_add_coil_force(int32_t row, int32_t series, const std::string& coil_type, int32_t division,
                         const double force[3]) {
  JSON_RECORD& r = row_of(LIST_COIL_FORCE, row, true);
  r.number = series;
  r.text = coil_type;
  r.flag = division;
  r.values["forceX"].push_back(force[0]);
  r.values["forceY"].push_back(force[1]);
  r.values["forceZ"].push_back(force[2]);
}

// Builds the whole tree from the collected data and writes it at once, so it belongs after the
// last step. The collected data stays in place afterwards.
void write_output_json() {
  Json::Value root;
  root["metaData"] = result_json.meta_data;
  root["analysisCondition"] = result_json.analysis_condition;
  root["postDataList"] = result_json.post_data_list;
  root["timeStep"] = json_time_step_block(result_json.steps);
  Json::Value post_data;
  // A block function returns null when its result does not apply, and the loop below then leaves
  // the key out. The order here does not set the order in the tree, as jsoncpp keeps object
  // members sorted by name.
  const std::pair<const char*, Json::Value> blocks[] = {
      {"electrostatic", electrostatic_block()}, {"circuit", circuit_block()},
      {"binteg", binteg_block()},
      {"magFlux", mag_flux_block()},           {"curFlux", cur_flux_block()},
      {"heat", heat_block()},                  {"forceJB", force_jb_block()},
      {"forceNodal", force_nodal_block()},     {"magneticEnergy", magnetic_energy_block()},
      {"electriccEnergy", electric_energy_block()}, {"ironLoss", iron_loss_block()},
      {"coilForce", coil_force_block()}};
  for (const auto& [key, block] : blocks)
    if (!block.isNull()) post_data[key] = block;
  root["postData"] = post_data;
  write_json_document(OUTPUT_JSON_NAME, root);
}

// Assigning a fresh document resets the steps and the existence of each list along with the rows,
// so nothing of an earlier run can reach the next file.
void clear_result_json() { result_json = OUTPUT_DOCUMENT{}; }
