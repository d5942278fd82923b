// The output requests of block "11_Print_Output" that carry data of their
// own, in JSON form and in card form.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/post_settings.h"
#include "io/print_output.h"

// Fills the request records of block 11 that own arrays: flux loops, current-flux surfaces,
// evaluation points, force regions and iron-loss numbers. Each request has a JSON reader and a
// card reader, and both go through the same small builders, so a record looks alike whichever form
// it came from. JSON readers echo the accepted keys into echo_json; card readers enter their
// values into input_json under the key names the JSON readers look for. The arrays stay with the
// global records until free_print_output, and post-processing fills in the parts left null or zero
// here.
_MAG_FLUX_LOOPS mag_flux_loops = {};
_CUR_FLUX_SURFACES cur_flux_surfaces = {};
_B_INTEG_POINTS b_integ_points = {};
_PERIODIC_OUTPUT_EXPANSION periodic_output_expansion = {};
_FORCE_REGIONS force_regions = {};
_IRON_LOSS_SETTINGS iron_loss_settings = {};

static const char* const block_name = "11_Print_Output";

// ---- records shared by both forms ----------------------------------------

static int32_t* copy_ids(const std::vector<int32_t>& ids) {
  // The copy outlives the vector and belongs to the record it is stored in; free_print_output
  // releases it.
  int32_t* out = int_calloc(ids.size(), __FILE__, __LINE__);
  for (size_t i = 0; i < ids.size(); ++i) out[i] = ids[i];
  return out;
}

static void new_flux_loops(int32_t read_option, int32_t count) {
  mag_flux_loops.read_option = read_option;
  mag_flux_loops.loop_count = count;
  const size_t n = static_cast<size_t>(count);
  // One of the two arrays is allocated and the other stays null, so code that walks the loops has
  // to look at read_option or test the pointer. The flux array has one entry per loop for each
  // option.
  if (read_option == 2)
    mag_flux_loops.loop_surfaces = QVX_CALLOC(_FLUX_SURFACE, n);
  else
    mag_flux_loops.loops = QVX_CALLOC(_FLUX_LOOP, n);
  mag_flux_loops.loop_fluxes = double_calloc(n, __FILE__, __LINE__);
}

// A loop of node_ids: the edges between consecutive nodes are found later.
static void set_loop_nodes(_FLUX_LOOP* loop, const std::vector<int32_t>& node_ids) {
  loop->node_count = static_cast<int32_t>(node_ids.size());
  loop->node_ids = copy_ids(node_ids);
  // The nodes form an open chain: 4 ids give 3 edges, so a loop that closes has to repeat its
  // first id at the end. The list must not be empty, since the unsigned subtraction would wrap to
  // a huge size; both callers insist on two nodes.
  const size_t edges = node_ids.size() - 1;
  loop->loop_edges = QVX_CALLOC(_EDGE*, edges);
  loop->loop_edge_signs = int_calloc(edges, __FILE__, __LINE__);
}

// Signed surface ids: the sign gives the side that counts as positive.
static void set_current_surfaces(const std::vector<int32_t>& ids) {
  const size_t n = ids.size();
  cur_flux_surfaces.surface_count = static_cast<int32_t>(n);
  cur_flux_surfaces.surfaces = QVX_CALLOC(_CURRENT_FLUX_SURFACE, n);
  cur_flux_surfaces.surface_currents = double_calloc(n, __FILE__, __LINE__);
  for (size_t i = 0; i < n; ++i) {
    // -7 is stored as mat_id 7 with positive 0, and 7 as mat_id 7 with positive 1. INT32_MIN has
    // no absolute value in 32 bits, so both readers refuse it before calling.
    cur_flux_surfaces.surfaces[i].mat_id = std::abs(ids[i]);
    cur_flux_surfaces.surfaces[i].positive = ids[i] > 0 ? 1 : 0;
    cur_flux_surfaces.surfaces[i].current = 0.0;
  }
}

// Both forms call this for write option 2, while the input is still being read; current_flux_file
// has to be set up by then.
static void open_current_flux_file() {
  QVX_CHECK(current_flux_file != nullptr);
  open_file(current_flux_file, "w");
}

static void set_symmetry(int32_t x, int32_t y, int32_t z, int32_t rotation) {
  periodic_output_expansion.x_symmetry = x;
  periodic_output_expansion.y_symmetry = y;
  periodic_output_expansion.z_symmetry = z;
  // 0, which is also what an absent JSON key gives, is stored as 1; a 4 stays 4.
  periodic_output_expansion.rotation_count = rotation == 0 ? 1 : rotation;
  periodic_output_expansion.periodic_flag = 0;
}

static void new_force_region_list(int32_t count) {
  force_regions.region_list = QVX_CALLOC(_FORCE_REGION_LIST, 1);
  // free_print_output walks region_table up to this count, so the count and the table's size must
  // stay equal.
  force_regions.region_list->region_count = count;
  force_regions.region_list->region_table = QVX_CALLOC(_FORCE_REGION, static_cast<size_t>(count));
}

static void set_region_members(_FORCE_REGION* region, const std::vector<int32_t>& ids) {
  region->member_count = static_cast<int32_t>(ids.size());
  region->members = QVX_CALLOC(_FORCE_REGION_MEMBER, ids.size());
  // Post-processing later puts a material pointer into the same storage, after which the id can no
  // longer be read from here.
  for (size_t i = 0; i < ids.size(); ++i) region->members[i].mat_id = ids[i];
}

// An empty list still creates the record, with smat_count 0; a null surface_force means that no
// list was read.
static void set_surface_force(const std::vector<int32_t>& ids) {
  force_regions.surface_force = QVX_CALLOC(_SMAT_ID_LIST, 1);
  force_regions.surface_force->smat_count = static_cast<int32_t>(ids.size());
  force_regions.surface_force->smat_ids = copy_ids(ids);
}

// Exponents of 0 mean the usual 2; with FFT output the loss is taken at the
// FFT's base frequency with the usual exponents.
static void store_iron_loss(double frequency, double alpha, double beta, double gamma) {
  iron_loss_settings.loss_frequency = frequency;
  // Given exponents of 1.6, 0 and 0, the record holds 1.6, 2 and 2.
  iron_loss_settings.loss_alpha = alpha == 0.0 ? 2.0 : alpha;
  iron_loss_settings.loss_beta = beta == 0.0 ? 2.0 : beta;
  iron_loss_settings.loss_gamma = gamma == 0.0 ? 2.0 : gamma;
  // Comes last so that it replaces what was given: FREQUENCY 50 and ALPHA 1.6 with an FFT base
  // frequency of 60 end as 60 and three exponents of 2. Block 10_2 must have been read by now, as
  // it supplies both post_fft and fft_output.
  if (post_fft != 0) {
    QVX_CHECK(fft_output != nullptr);
    iron_loss_settings.loss_frequency = fft_output->base_frequency;
    iron_loss_settings.loss_alpha = iron_loss_settings.loss_beta = iron_loss_settings.loss_gamma =
        2.0;
  }
}

// ---- JSON form --------------------------------------------------------------

static void echo_request_key(const char* request, const Json::Value& object, const char* key) {
  // Indexing creates the missing objects on the way, so the request needs no entry in echo_json
  // beforehand.
  echo_json[block_name][request][key] = object[key];
}

// The JSON form has no key for the read option; the name of the list gives it: LOOP_NODES 0,
// LOOP_EDGES 1, SURFACES 2. The names are tried in that order and the first one present is used,
// the others being passed over.
static void read_mag_flux_json(const Json::Value& block) {
  const Json::Value object = block["MAG_FLUX"];
  // The object alone turns the request on, even if it holds none of the three lists.
  mag_flux_loops.present = 1;
  if (object.isMember("LOOP_NODES")) {
    std::vector<std::vector<int32_t>> loops;
    json_int_array_2d(object, "LOOP_NODES", loops);
    // A loop is made of the edges between its nodes: it needs two at least.
    for (const std::vector<int32_t>& loop : loops)
      if (loop.size() < 2) json_block_error("LOOP_NODES");
    // Allocation waits until each loop has passed the length test, which set_loop_nodes relies on.
    new_flux_loops(0, static_cast<int32_t>(loops.size()));
    for (size_t i = 0; i < loops.size(); ++i) set_loop_nodes(&mag_flux_loops.loops[i], loops[i]);
    if (!loops.empty()) echo_request_key("MAG_FLUX", object, "LOOP_NODES");
  } else if (object.isMember("LOOP_EDGES")) {
    std::vector<int32_t> ids;
    json_int_array(object, "LOOP_EDGES", ids);
    new_flux_loops(1, static_cast<int32_t>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) mag_flux_loops.loops[i].line_mat_id = ids[i];
    if (!ids.empty()) echo_request_key("MAG_FLUX", object, "LOOP_EDGES");
  } else if (object.isMember("SURFACES")) {
    std::vector<int32_t> ids;
    json_int_array(object, "SURFACES", ids);
    new_flux_loops(2, static_cast<int32_t>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) mag_flux_loops.loop_surfaces[i].surface_mat_id = ids[i];
    if (!ids.empty()) echo_request_key("MAG_FLUX", object, "SURFACES");
  }
  // Nothing was echoed if the list was empty or absent; the empty object still shows that the
  // request was made.
  if (!echo_json[block_name].isMember("MAG_FLUX"))
    echo_json[block_name]["MAG_FLUX"] = Json::Value(Json::objectValue);
}

static void read_cur_flux_json(const Json::Value& block) {
  const Json::Value object = block["CUR_FLUX"];
  // An absent WRITE_OPTION is 0, never a value another key left behind.
  int32_t option = 0;
  if (json_int_key(object, "WRITE_OPTION", &option)) {
    if (option < 0 || option > 2) json_block_error("WRITE_OPTION");
    echo_request_key("CUR_FLUX", object, "WRITE_OPTION");
  }
  cur_flux_surfaces.write_option = option;
  if (option == 2) open_current_flux_file();
  if (object.isMember("SURFACES")) {
    std::vector<int32_t> ids;
    json_int_array(object, "SURFACES", ids);
    for (int32_t id : ids)
      if (id == INT32_MIN) json_block_error("SURFACES");
    set_current_surfaces(ids);
    if (!ids.empty()) echo_request_key("CUR_FLUX", object, "SURFACES");
  }
}

static void read_b_integ_json(const Json::Value& block) {
  // Both objects fill the one evaluation request: the second would be
  // dropped unread.
  if (block.isMember("B_INTEG") && block.isMember("COIL_FORCE"))
    json_key_error("%s and B_INTEG share one request (points, materials and coil series): give "
                   "one of them.", "COIL_FORCE");
  // The caller has made sure that one of the two is present, so the absence of B_INTEG means
  // COIL_FORCE.
  const char* request = block.isMember("B_INTEG") ? "B_INTEG" : "COIL_FORCE";
  const Json::Value object = block[request];
  Json::Value& echo = echo_json[block_name][request];
  // Starts as an empty object, so the request appears in the echo even when no key is given. The
  // reference points into echo_json, and the assignments below land there directly.
  echo = Json::Value(Json::objectValue);
  // B_INTEG_WIDE has the meaning of the card's B_INTEG value, 0 reading as
  // 1: 0 and 1 select "%13.5e", 2 "%16.8e". The card's B_INTEG 3 ("%23.15e")
  // has no JSON form.
  int32_t wide = 0;
  if (json_int_key(object, "B_INTEG_WIDE", &wide)) {
    if (wide < 0 || wide > 2) {
      json_key_error("%s " + std::to_string(wide) + " is not allowed: the key takes 0, 1 or 2.",
                     "B_INTEG_WIDE");
    }
    echo["B_INTEG_WIDE"] = object["B_INTEG_WIDE"];
  }
  // A COIL_FORCE object turns b_integ on as well. The card form differs: there the coil-force
  // switch of block 10_3 brings in the request and b_integ keeps the value of its own column.
  print_output.b_integ = 1;
  print_output.b_integ_width = (wide > 1 ? wide : 1) - 1;
  int32_t symmetry[4] = {0, 0, 0, 0};
  const char* symmetry_keys[4] = {"X_SYMMETRY", "Y_SYMMETRY", "Z_SYMMETRY", "ROTATIONAL_SYMMETRY"};
  for (int32_t i = 0; i < 4; ++i) {
    if (!json_int_key(object, symmetry_keys[i], &symmetry[i])) continue;
    // The first three keys are limited to -1, 0 and 1. The fourth is a count, so this limit does
    // not apply to it.
    if (i < 3 && (symmetry[i] < -1 || symmetry[i] > 1)) json_block_error(symmetry_keys[i]);
    echo[symmetry_keys[i]] = object[symmetry_keys[i]];
  }
  set_symmetry(symmetry[0], symmetry[1], symmetry[2], symmetry[3]);
  int32_t integ_option = 0, input_mesh = 0;
  if (json_int_key(object, "INTEG_OPTION", &integ_option)) {
    if (!is_flag(integ_option)) json_block_error("INTEG_OPTION");
    echo["INTEG_OPTION"] = object["INTEG_OPTION"];
  }
  if (json_int_key(object, "INPUT_MESH", &input_mesh)) {
    if (!is_flag(input_mesh)) json_block_error("INPUT_MESH");
    echo["INPUT_MESH"] = object["INPUT_MESH"];
  }
  b_integ_points.integ_option = integ_option;
  b_integ_points.input_mesh = input_mesh;
  // With INPUT_MESH 1 the points come from the mesh file instead: POINTS is neither read nor
  // echoed, and point_count is left alone.
  if (input_mesh == 0 && object.isMember("POINTS")) {
    std::vector<std::vector<double>> points;
    json_double_array_2d(object, "POINTS", points);
    // Checked before the copy below, which takes the first three numbers of each point as x, y and
    // z; further numbers are ignored.
    for (const std::vector<double>& p : points)
      if (p.size() < 3) json_block_error("POINTS");
    b_integ_points.point_count = static_cast<int32_t>(points.size());
    b_integ_points.points = QVX_CALLOC(MY_POINT, points.size());
    for (size_t i = 0; i < points.size(); ++i)
      b_integ_points.points[i] = MY_POINT{points[i][0], points[i][1], points[i][2]};
    if (!points.empty()) echo["POINTS"] = object["POINTS"];
  }
  std::vector<int32_t> mats, series;
  json_int_array(object, "MAT_IDS", mats);
  json_int_array(object, "COIL_SERIES", series);
  b_integ_points.mat_count = static_cast<int32_t>(mats.size());
  b_integ_points.mat_ids = copy_ids(mats);
  b_integ_points.coil_series_count = static_cast<int32_t>(series.size());
  b_integ_points.coil_series_ids = copy_ids(series);
  if (!mats.empty()) echo["MAT_IDS"] = object["MAT_IDS"];
  if (!series.empty()) echo["COIL_SERIES"] = object["COIL_SERIES"];
}

// TYPE of FORCE_NODAL and IRON_LOSS: required, and an integer.
static int32_t request_type(const Json::Value& object, const char* request) {
  if (!object.isMember("TYPE")) json_fatal_error(std::string(request) + " needs TYPE key.", object);
  int32_t type = 0;
  if (!json_int_key(object, "TYPE", &type)) json_block_error("TYPE");
  // The type is echoed before its range is known, because the allowed values differ between the
  // two requests and are tested by the callers.
  echo_request_key(request, object, "TYPE");
  return type;
}

static void read_force_nodal_json(const Json::Value& block) {
  const Json::Value object = block["FORCE_NODAL"];
  const int32_t type = request_type(object, "FORCE_NODAL");
  // The cast turns -1 into 4294967295, so one comparison refuses both negative types and those
  // above 3.
  if (static_cast<uint32_t>(type) > 3) json_block_error("TYPE");
  print_output.force_nodal = type;
  if (object.isMember("FORCE_REGIONS")) {
    std::vector<std::vector<int32_t>> regions;
    json_int_array_2d(object, "FORCE_REGIONS", regions);
    // The list of regions outranks TYPE: TYPE 1 together with FORCE_REGIONS runs as type 2, while
    // the echo still shows the 1 that was given.
    print_output.force_nodal = 2;
    new_force_region_list(static_cast<int32_t>(regions.size()));
    for (size_t i = 0; i < regions.size(); ++i)
      set_region_members(&force_regions.region_list->region_table[i], regions[i]);
    echo_request_key("FORCE_NODAL", object, "FORCE_REGIONS");
  }
  // Tested independently of the regions, so both lists can be stored from one object. Unlike
  // FORCE_REGIONS, this key leaves the type as it is.
  if (object.isMember("SURFACE_FORCE")) {
    std::vector<int32_t> ids;
    json_int_array(object, "SURFACE_FORCE", ids);
    set_surface_force(ids);
    echo_request_key("FORCE_NODAL", object, "SURFACE_FORCE");
  }
}

static void read_iron_loss_json(const Json::Value& block) {
  const Json::Value object = block["IRON_LOSS"];
  const int32_t type = request_type(object, "IRON_LOSS");
  if (!(static_cast<uint32_t>(type) <= 3 || type == -2)) json_block_error("TYPE");
  print_output.iron_loss = type;
  // For the other types the numbers are not looked at and iron_loss_settings keeps its start
  // values.
  if (type != 1) return;
  // The loss formula's numbers are read with or without CALC_B_MAX: left
  // unset, its exponents were 0 and every element lost KE + KH f per unit
  // volume whatever its field.
  if (object.isMember("CALC_B_MAX")) echo_request_key("IRON_LOSS", object, "CALC_B_MAX");
  double values[4] = {0.0, 0.0, 0.0, 0.0};
  const char* keys[4] = {"FREQUENCY", "ALPHA", "BETA", "GAMMA"};
  for (int32_t i = 0; i < 4; ++i) {
    if (!json_number_key(object, keys[i], &values[i])) continue;
    // FREQUENCY must be above 0 when given, while the exponents may be 0, which store_iron_loss
    // turns into 2. The comparisons are negated so that a NaN, for which each comparison is false,
    // is refused too.
    if (i == 0 ? !(values[i] > 0.0) : !(values[i] >= 0.0)) json_block_error(keys[i]);
    echo_request_key("IRON_LOSS", object, keys[i]);
  }
  store_iron_loss(values[0], values[1], values[2], values[3]);
}

// A request without an object leaves its record untouched. B_INTEG and COIL_FORCE lead to a single
// call, which is where giving both is refused; two separate calls would let the second overwrite
// the arrays of the first.
void read_print_requests_json(const Json::Value& block) {
  if (block.isMember("MAG_FLUX")) read_mag_flux_json(block);
  if (block.isMember("CUR_FLUX")) read_cur_flux_json(block);
  if (block.isMember("B_INTEG") || block.isMember("COIL_FORCE")) read_b_integ_json(block);
  if (block.isMember("FORCE_NODAL")) read_force_nodal_json(block);
  if (block.isMember("IRON_LOSS")) read_iron_loss_json(block);
}

// ---- card form --------------------------------------------------------------

static void heading(const char* text) { write_card_heading(text); }

// minimum tells whether a request may be empty: 0 lets the caller handle an empty one, while 1 or
// 2 makes it bad input. The count is also held against the input here, before a caller sizes an
// array by it.
static int32_t read_count_card(const char* title, int32_t minimum) {
  heading(title);
  int32_t count = 0;
  read_card_values(input_card_file, "%d", &count);
  if (count < minimum) card_error(input_card_file);
  refuse_count_beyond_input(input_card_file, count);
  return count;
}

// count ids over as many cards as they take, each checked by valid.
static std::vector<int32_t> read_id_list(const char* title, int32_t count, bool (*valid)(int32_t)) {
  std::vector<int32_t> ids(static_cast<size_t>(count));
  // A count of 0 has no card in the file: reading one here would swallow the first card of
  // whatever comes next.
  if (count == 0) return ids;
  heading(title);
  read_card_int_list(input_card_file, count, ids.data());
  for (int32_t id : ids)
    if (!valid(id)) card_error(input_card_file);
  return ids;
}

static bool any_id(int32_t) { return true; }
// For ids whose sign has a meaning: 0 has no side, and INT32_MIN cannot be negated.
static bool signed_id(int32_t id) { return id != 0 && id != INT32_MIN; }

static Json::Value id_array(const std::vector<int32_t>& ids) {
  Json::Value array(Json::arrayValue);
  for (int32_t id : ids) array.append(id);
  return array;
}

void read_flux_loops() {
  int32_t* v = card_values.ints;
  heading("* NO_LOOPS *  READ_OPTION *\n");
  read_card_values(input_card_file, "%d %d", &v[0], &v[1]);
  if (v[0] < 0 || v[1] < 0 || v[1] > 2) card_error(input_card_file);
  refuse_count_beyond_input(input_card_file, v[0]);
  // No loops means no request: the switch set from the card before is taken back, nothing is
  // allocated and MAG_FLUX does not enter the converted document.
  if (v[0] == 0) {
    mag_flux_loops.present = 0;
    return;
  }
  const int32_t count = v[0], option = v[1];
  new_flux_loops(option, count);
  Json::Value& out = input_json[block_name]["MAG_FLUX"];
  if (option == 0) {
    Json::Value loops(Json::arrayValue);
    for (int32_t i = 0; i < count; ++i) {
      // Each loop brings its own count card, followed by its ids. The minimum of 2 keeps the edge
      // count in set_loop_nodes at 1 or more.
      const int32_t nodes = read_count_card("* NO_NODES *\n", 2);
      const std::vector<int32_t> ids = read_id_list("* NODE_IDS *\n", nodes, any_id);
      set_loop_nodes(&mag_flux_loops.loops[i], ids);
      loops.append(id_array(ids));
    }
    out["LOOP_NODES"] = loops;
    return;
  }
  heading(option == 1 ? "* LINE_MAT_IDS *\n" : "* MAT_IDS *\n");
  std::vector<int32_t> ids;
  // Here each id stands on a card of its own, unlike the lists taken by read_id_list, where
  // several ids can share one.
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    read_card_values(input_card_file, "%d", &id);
    if (id < 1) card_error(input_card_file);
    ids.push_back(id);
    if (option == 1)
      mag_flux_loops.loops[i].line_mat_id = id;
    else
      mag_flux_loops.loop_surfaces[i].surface_mat_id = id;
  }
  // The key name carries the read option into the document: read_mag_flux_json gets 1 back from
  // LOOP_EDGES and 2 from SURFACES.
  out[option == 1 ? "LOOP_EDGES" : "SURFACES"] = id_array(ids);
}

void read_current_flux_request() {
  const int32_t count = read_count_card("* NO_SURFACES *\n", 0);
  // Without surfaces the option goes back to 0, and because this comes before the file is opened,
  // option 2 with a count of 0 opens nothing.
  if (count == 0) {
    cur_flux_surfaces.write_option = 0;
    return;
  }
  if (cur_flux_surfaces.write_option == 2) open_current_flux_file();
  const std::vector<int32_t> ids = read_id_list("* MAT_ID_NOS *\n", count, signed_id);
  set_current_surfaces(ids);
  Json::Value& out = input_json[block_name]["CUR_FLUX"];
  out["WRITE_OPTION"] = cur_flux_surfaces.write_option;
  out["SURFACES"] = id_array(ids);
}

// Serves both B_INTEG of block 11 and the coil-force switch of block 10_3. The cards come in a
// fixed order: symmetry, counts, points, material ids, coil series. Values are gathered in a local
// object and attached to the converted document at the end under the key of the request that asked
// for them.
void read_b_integ() {
  int32_t* v = card_values.ints;
  heading("* XSYMMETRY * YSYMMETRY * ZSYMMETRY * ROTATION *\n");
  read_card_values(input_card_file, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]);
  for (int32_t i = 0; i < 3; ++i)
    if (v[i] < -1 || v[i] > 1) card_error(input_card_file);
  set_symmetry(v[0], v[1], v[2], v[3]);
  Json::Value out(Json::objectValue);
  out["X_SYMMETRY"] = v[0];
  out["Y_SYMMETRY"] = v[1];
  out["Z_SYMMETRY"] = v[2];
  out["ROTATIONAL_SYMMETRY"] = v[3];

  heading("* NO_POINTS * NO_MAT_IDS * NO_COIL_SERIES *   INTEG_OPT *  MESH_INPUT *\n");
  read_card_values(input_card_file, "%d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4]);
  // At least one material or coil series is required, since these supply the field at the points.
  // The sum is taken in 64 bits, because two large counts could overflow 32.
  if (v[0] < 0 || v[1] < 0 || v[2] < 0 || static_cast<int64_t>(v[1]) + v[2] < 1 || !is_flag(v[3]) ||
      !is_flag(v[4]))
    card_error(input_card_file);
  // With mesh input no point cards follow, so NO_POINTS is left out of the sum and then taken as
  // 0: a card of 5 2 1 0 1 announces 3 entries, not 8.
  refuse_count_beyond_input(input_card_file, static_cast<int64_t>(v[4] == 1 ? 0 : v[0]) + v[1] + v[2]);
  const int32_t points = v[4] == 1 ? 0 : v[0], mats = v[1], series = v[2];
  b_integ_points.integ_option = v[3];
  b_integ_points.input_mesh = v[4];
  // B_INTEG_WIDE carries the card's B_INTEG value; the widest format, which
  // the JSON form cannot select, comes back as the next narrower one.
  out["B_INTEG_WIDE"] = std::min(print_output.b_integ_width + 1, 2);
  out["INTEG_OPTION"] = v[3];
  out["INPUT_MESH"] = v[4];

  b_integ_points.point_count = points;
  b_integ_points.points = QVX_CALLOC(MY_POINT, static_cast<size_t>(points));
  if (points > 0) {
    heading("*   XP(m) *    YP(m)  *      ZP(m)  *\n");
    Json::Value list(Json::arrayValue);
    // One card per point, read straight into the record; the same numbers are then copied to the
    // document as a three-element array, the shape POINTS has in the JSON form.
    for (int32_t i = 0; i < points; ++i) {
      MY_POINT* p = &b_integ_points.points[i];
      read_card_values(input_card_file, "%lf %lf %lf", &p->x, &p->y, &p->z);
      Json::Value point(Json::arrayValue);
      point.append(p->x);
      point.append(p->y);
      point.append(p->z);
      list.append(point);
    }
    out["POINTS"] = list;
  }
  // The materials come before the coil series in the file, and a list with a count of 0 has
  // neither a heading nor a card.
  const std::vector<int32_t> mat_ids = read_id_list("* MAT_IDS *\n", mats, any_id);
  const std::vector<int32_t> series_ids = read_id_list("* COIL_SERIES *\n", series, any_id);
  b_integ_points.mat_count = mats;
  b_integ_points.mat_ids = copy_ids(mat_ids);
  b_integ_points.coil_series_count = series;
  b_integ_points.coil_series_ids = copy_ids(series_ids);
  if (mats > 0) out["MAT_IDS"] = id_array(mat_ids);
  if (series > 0) out["COIL_SERIES"] = id_array(series_ids);
  // When both B_INTEG and the coil-force switch are on, the request is stored once, as B_INTEG;
  // the JSON reader refuses a block that has both keys.
  input_json[block_name][print_output.b_integ == 1 ? "B_INTEG" : "COIL_FORCE"] = out;
}

void read_force_regions() {
  const int32_t count = read_count_card("* NO_FORCE_REGIONS *\n", 0);
  // With no regions region_list stays null although force_nodal remains 2, so users of the list
  // have to allow for null.
  if (count < 1) return;
  new_force_region_list(count);
  Json::Value regions(Json::arrayValue);
  for (int32_t i = 0; i < count; ++i) {
    // A region without materials is bad input, hence the minimum of 1.
    const int32_t members = read_count_card("* NO_MAT_IDS *\n", 1);
    const std::vector<int32_t> ids = read_id_list("* MAT_IDS *\n", members, any_id);
    set_region_members(&force_regions.region_list->region_table[i], ids);
    regions.append(id_array(ids));
  }
  // Joins the TYPE that read_card_form has already entered under FORCE_NODAL.
  input_json[block_name]["FORCE_NODAL"]["FORCE_REGIONS"] = regions;
}

void read_surface_force() {
  // A count of 0 is accepted and, unlike in read_force_regions, still creates the record and
  // writes an empty array.
  const int32_t count = read_count_card("* NO_SMAT_IDS *\n", 0);
  const std::vector<int32_t> ids = read_id_list("* SMAT_IDS *\n", count, any_id);
  set_surface_force(ids);
  input_json[block_name]["FORCE_NODAL"]["SURFACE_FORCE"] = id_array(ids);
}

void read_iron_loss_request() {
  double values[4] = {0.0, 0.0, 0.0, 0.0};
  // With FFT output there is no card to read. The zeros go to store_iron_loss, which puts the
  // FFT's base frequency and exponents of 2 in their place.
  if (post_fft == 0) {
    heading("* FREQUENCY * ALPHA * BETA * GAMMA *\n");
    read_card_values(input_card_file, "%lf %lf %lf %lf", &values[0], &values[1], &values[2],
                     &values[3]);
    // Unlike the JSON form, where an absent FREQUENCY stays 0, the card must give one above 0.
    if (!(values[0] > 0.0) || !(values[1] >= 0.0) || !(values[2] >= 0.0) || !(values[3] >= 0.0))
      card_error(input_card_file);
  }
  store_iron_loss(values[0], values[1], values[2], values[3]);
  // CALC_B_MAX makes the JSON form take the numbers back.
  Json::Value& out = input_json[block_name]["IRON_LOSS"];
  out["CALC_B_MAX"] = 1;
  // The stored numbers go out, not those on the card: an ALPHA of 0 is written as 2, and with FFT
  // output the frequency written is the base frequency.
  out["FREQUENCY"] = iron_loss_settings.loss_frequency;
  out["ALPHA"] = iron_loss_settings.loss_alpha;
  out["BETA"] = iron_loss_settings.loss_beta;
  out["GAMMA"] = iron_loss_settings.loss_gamma;
}
