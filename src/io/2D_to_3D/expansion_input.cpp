// The expansion description: JSON block or "2D_to_3D" cards, one record.
#include "io/2D_to_3D/expansion_input.h"

#include <json/json.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "basic/coordinate_system.h"
#include "controller/run_settings.h"
#include "io/2D_to_3D/geometric_division.h"
#include "io/card_reader.h"
#include "io/converted_json.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/json_keys.h"

// Turns the description of how a 2-D mesh is layered into volume elements into one checked record,
// published through the global pointer. read_2d_to_3d_expansion picks the JSON or the card reader.
// Both fill the same DESCRIPTION, which build_record then spreads out to one entry per boundary
// and per layer. Input is checked while it is read, so build_record and the echo functions index
// without checks of their own. Whichever form came in, the input is also written out again in the
// JSON shape.
_EXPANSION_2D_TO_3D* expansion_2d_to_3d = nullptr;
// Set with each record read and left unchanged when the record is freed, so test the pointer, not
// this count, to learn whether a record exists.
int32_t expansion_layer_count = 0;

namespace {

const char* const block_name = "2D_to_3D_expansion";

// Layers and layer-material cells a record may hold: far beyond any model,
// and small enough that a corrupt count is refused before it sizes anything.
constexpr int64_t MAX_LAYERS = 1000000;
constexpr int64_t MAX_MATERIAL_CELLS = 10000000;

// Owns the record; expansion_2d_to_3d only points into it and must be updated whenever this
// changes.
std::unique_ptr<_EXPANSION_2D_TO_3D> owned;

// One boundary given a coordinate by the input.
struct POSITION {
  int32_t layer_no;  // 1-based boundary number
  // A length, or an angle in degrees when EX_DIRECT is 1, since the mesh expansion then takes it
  // as the rotation angle.
  double z;
  // Governs the spacing of the layers from this boundary up to the next position; the last
  // position has no layers above it, so its ratio is unused.
  double ratio;
  // Applies to the boundaries above this one up to and including the next position. The mesh
  // expansion turns a boundary only where the stored value is 1.
  int32_t twist;
};

// The materials of layers from..to, 1-based and both ends included. ids has one entry per base
// material, in the order of base_mat_ids; 0 makes no volume element.
struct LAYER_GROUP {
  int32_t from, to;
  std::vector<int32_t> ids;
};

// What either form reads, before the record is built.
struct DESCRIPTION {
  int32_t no_layers = 0, no_base_mat = 0, coord_id = 0, no_surfs = 0, ex_direct = 0;
  double pitch = 0.0, rotor_pitch = 0.0;
  // Exactly one of positions and boundary_cards is filled, and build_record relies on that: each
  // of its two loops does nothing for an empty list.
  std::vector<POSITION> positions;     // n + 1 of them, or none (boundary cards)
  std::vector<double> boundary_cards;  // card group 2b: NO_LAYERS + 1 coordinates
  std::vector<int32_t> base_mat_ids;
  std::vector<LAYER_GROUP> groups;
  // Parallel arrays, one entry per surface. The size of a position is the 1-based boundary number;
  // a negative sign reverses the node order of triangles and quadrilaterals.
  std::vector<int32_t> surface_base, surface_smat, surface_position;
};

bool fits_record(int64_t layers, int64_t base_materials) {
  // Both counts are bounded before they are multiplied, so the product stays below about 1e13 and
  // cannot overflow 64 bits. With 1000000 layers, 10 base materials are just accepted and 11 are
  // refused.
  return layers <= MAX_LAYERS && base_materials <= MAX_MATERIAL_CELLS &&
         layers * base_materials <= MAX_MATERIAL_CELLS;
}

// ---- JSON form ----

void json_same_length(const Json::Value& sub, const char* message, size_t a, size_t b, size_t c) {
  if (a != b || b != c) json_fatal_error(message, sub);
}

void read_json_form(const Json::Value& block, DESCRIPTION* d) {
  const char* const options = "1_Optional_parameters";
  if (!block.isMember(options)) {
    print_message("No '1_Option_paramters' key found in JSON. Use default parameters instead.");
  } else {
    const Json::Value& o = block[options];
    json_int_key(o, "COORD_ID", &d->coord_id);
    json_int_key(o, "EX_DIRECT", &d->ex_direct);
    json_number_key(o, "PITCH", &d->pitch);
    json_number_key(o, "ROTOR_PITCH", &d->rotor_pitch);
    if (d->coord_id < 0) json_block_error("COORD_ID");
    if (d->ex_direct != 0 && d->ex_direct != 1) json_block_error("EX_DIRECT");
  }
  const Json::Value& p = block["2_Expansion_positions"];
  std::vector<int32_t> divisions, twist;
  std::vector<double> z_positions, ratios;
  double base = 0.0;
  json_number_key(p, "Z_BASE_POSITION", &base);
  json_int_array(p, "DIVISIONS", divisions);
  json_double_array(p, "Z_POSITIONS", z_positions);
  json_double_array(p, "DIVISION_RATIO", ratios);
  json_int_array(p, "TWIST", twist);
  // TWIST is left out of this comparison because it may be short or absent; the entries it lacks
  // count as 1 below.
  json_same_length(p, "Number of DIVISIONS, Z_POSITIONS, DIVISION_RATIO should be the same.",
                   divisions.size(), z_positions.size(), ratios.size());

  const Json::Value& m = block["3_Expansion_of_materials"];
  std::vector<int32_t> material_divisions;
  std::vector<std::vector<int32_t>> rows;
  json_int_array(m, "BASE_MAT_IDS", d->base_mat_ids);
  json_int_array(m, "DIVISIONS", material_divisions);
  json_int_array_2d(m, "MAT_IDS", rows);
  json_same_length(m, "Number of BASE_MAT_IDS, DIVISIONS, MAT_IDS should be the same.",
                   d->base_mat_ids.size(), material_divisions.size(), rows.size());

  const Json::Value& s = block["4_Surface_creation"];
  json_int_array(s, "BASE_MAT_IDS", d->surface_base);
  json_int_array(s, "SURFACE_MAT_IDS", d->surface_smat);
  json_int_array(s, "LAYER_POSITIONS", d->surface_position);
  json_same_length(s, "Number of BASE_MAT_IDS, SURFACE_MAT_IDS, LAYER_POSITIONS should be the same.",
                   d->surface_base.size(), d->surface_smat.size(), d->surface_position.size());

  // A count below 1 would put boundaries outside the record or leave them
  // unset; an expansion without layers makes no volume element at all.
  int64_t layers = 0, material_layers = 0;
  for (int32_t n : divisions) {
    if (n < 1) json_block_error("DIVISIONS");
    // Summed in 64 bits so that large counts cannot wrap round to a small total and pass the limit
    // check.
    layers += n;
  }
  for (int32_t n : material_divisions) {
    if (n < 1) json_block_error("DIVISIONS");
    material_layers += n;
  }
  // Equal sums make the material rows cover the layers from bottom to top without a gap, so each
  // layer gets its materials from a row.
  if (layers != material_layers)
    json_fatal_error(
        "Sum of DIVISION of 2_Expansion_positions and 3_Expansion_of_materials should be the same.",
        block);
  if (layers < 1) json_block_error("DIVISIONS");
  // Has to come before the narrowing to 32 bits below.
  if (!fits_record(layers, static_cast<int64_t>(d->base_mat_ids.size())))
    json_block_error("DIVISIONS");
  d->no_layers = static_cast<int32_t>(layers);
  d->no_base_mat = static_cast<int32_t>(d->base_mat_ids.size());
  d->no_surfs = static_cast<int32_t>(d->surface_smat.size());

  const size_t n = divisions.size();
  // At least one layer means at least one division, so ratios[0] exists here. DIVISIONS 2, 3 with
  // base 0 and Z_POSITIONS 10, 40 give boundaries 1, 3 and 6 at 0, 10 and 40, for 5 layers.
  d->positions.push_back({1, base, ratios[0], twist.empty() ? 1 : twist[0]});
  for (size_t k = 1; k <= n; ++k) {
    POSITION q{d->positions[k - 1].layer_no + divisions[k - 1], z_positions[k - 1], 1.0, 1};
    if (k < n) {
      q.ratio = ratios[k];
      q.twist = k < twist.size() ? twist[k] : 1;
    }
    // Layers of no thickness, or turned back on themselves, would give
    // elements without volume or inside out.
    if (!(q.z > d->positions[k - 1].z) || !std::isfinite(q.z)) json_block_error("Z_POSITIONS");
    d->positions.push_back(q);
  }
  int32_t first = 1;
  for (size_t o = 0; o < rows.size(); ++o) {
    // Every row names one material per base material: a shorter row would
    // leave layers without theirs.
    if (rows[o].size() != d->base_mat_ids.size()) json_block_error("MAT_IDS");
    // Divisions 2, 3 become the layer ranges 1 to 2 and 3 to 5.
    d->groups.push_back({first, first + material_divisions[o] - 1, rows[o]});
    first += material_divisions[o];
  }
  // Boundary 0 would be offset by -1 layer, and a boundary above the top
  // has no nodes.
  for (int32_t h : d->surface_position)
    if (h == 0 || std::abs(static_cast<int64_t>(h)) > d->no_layers + 1)
      json_block_error("LAYER_POSITIONS");
}

// The keys the JSON form took, under their own names.
Json::Value json_echo(const Json::Value& block) {
  Json::Value echo(Json::objectValue);
  static const char* const sub_blocks[] = {"1_Optional_parameters", "2_Expansion_positions",
                                           "3_Expansion_of_materials", "4_Surface_creation"};
  // Only these four sub-blocks are copied; other keys of the block do not reach the converted
  // file.
  for (const char* sub : sub_blocks)
    if (block.isMember(sub)) echo[block_name][sub] = block[sub];
  return echo;
}

// ---- card form ----

bool twist_value(int32_t t) { return t >= -1 && t <= 1; }

// The next value card; the end of the file is a card error of the file.
void next_value_card(_BLOCKED_FILE* file) {
  if (!card_file_has_value_card(file)) card_error(file);
  std::string first;
  // The tokens are taken from card_tokens afterwards, so the string filled here is dropped.
  read_card(file, first);
  write_card_heading(card_line + "\n");
}

// k must be below card_tokens.size(); the caller loops over that count.
int32_t token_int(_BLOCKED_FILE* file, size_t k) {
  int32_t v = 0;
  if (!card_parse_int(card_tokens[k], &v)) card_error(file);
  return v;
}

void read_card_form(_BLOCKED_FILE* file, DESCRIPTION* d) {
  int32_t no_groups = 0, no_z = 0;
  write_card_heading(
      "* NO_LAYERS * NO_BASE_MAT * NO_LAYER_DATA* NO_Z_DATA * COORD_ID * NO_SURFS * EX_DIREC * "
      "PITCH * ROTOR_PITCH *\n");
  read_card_values(file, "%d %d %d %d %d %d %d %lf %lf", &d->no_layers, &d->no_base_mat,
                   &no_groups, &no_z, &d->coord_id, &d->no_surfs, &d->ex_direct, &d->pitch,
                   &d->rotor_pitch);
  // The signs are tested first, so fits_record sees only positive counts here.
  if (d->no_layers < 1 || d->no_base_mat < 1 || no_groups < 1 || no_z < 0 || d->coord_id < 0 ||
      d->no_surfs < 0 || (d->ex_direct != 0 && d->ex_direct != 1) ||
      !fits_record(d->no_layers, d->no_base_mat))
    card_error(file);
  // Every position, group and surface takes a card of its own.
  refuse_count_beyond_input(file, static_cast<int64_t>(no_z) + no_groups + d->no_surfs);
  // NO_Z_DATA counts intervals, each at least one layer thick, so there can be no more of them
  // than layers.
  if (no_z > d->no_layers) card_error(file);

  if (no_z > 0) {
    write_card_heading("* LAYER_NO * Z_COORDINATE * DIVISION_RATIO * TWIST *\n");
    // Intervals need one more card than their count: 5 layers with NO_Z_DATA 2 take three cards,
    // for example boundaries 1, 3 and 6.
    for (int32_t k = 0; k <= no_z; ++k) {
      POSITION q{};
      read_card_values(file, "%d %lf %lf %d", &q.layer_no, &q.z, &q.ratio, &q.twist);
      if (!twist_value(q.twist)) card_error(file);
      if (k == 0) {
        // The first card must place the bottom boundary, since nothing else sets it. A zero ratio
        // is refused on each card except the last, whose ratio is not used.
        if (q.layer_no != 1 || q.ratio == 0.0) card_error(file);
      } else {
        const POSITION& before = d->positions.back();
        if (q.layer_no <= before.layer_no || q.layer_no > d->no_layers + 1 || !(q.z > before.z) ||
            (k < no_z && q.ratio == 0.0))
          card_error(file);
        // Boundaries above the last position would all sit at 0.
        if (k == no_z && q.layer_no != d->no_layers + 1) card_error(file);
      }
      d->positions.push_back(q);
    }
  } else {
    write_card_heading("* Z_COORDINATE *\n");
    for (int32_t i = 0; i <= d->no_layers; ++i) {
      double z = 0.0;
      read_card_values(file, "%lf", &z);
      if (i > 0 && !(z > d->boundary_cards.back())) card_error(file);
      d->boundary_cards.push_back(z);
    }
  }

  write_card_heading("*  BASE_MAT_IDS *\n");
  // Checked before the count sizes the vector.
  refuse_count_beyond_input(file, d->no_base_mat);
  d->base_mat_ids.assign(static_cast<size_t>(d->no_base_mat), 0);
  read_card_int_list(file, d->no_base_mat, d->base_mat_ids.data());
  for (int32_t id : d->base_mat_ids)
    if (id < 1) card_error(file);

  write_card_heading("*  LAYER_FROM * TO *  MAT_IDS *\n");
  // One record is the range from, to followed by one material per base material, and may run over
  // several cards.
  const size_t record = 2 + static_cast<size_t>(d->no_base_mat);
  for (int32_t o = 0; o < no_groups; ++o) {
    std::vector<int32_t> values;
    bool first_card = true;
    while (values.size() < record) {
      next_value_card(file);
      const size_t count = card_tokens.size();
      if (values.size() + count > record) card_error(file);
      // Only the card that completes the record may be partly filled: the first must hold 12
      // values and later ones 10. With 25 base materials the record has 27 values, read as 12, 10
      // and 5.
      if (values.size() + count < record && count != (first_card ? 12u : 10u)) card_error(file);
      for (size_t k = 0; k < count; ++k) values.push_back(token_int(file, k));
      first_card = false;
    }
    LAYER_GROUP g{values[0], values[1], std::vector<int32_t>(values.begin() + 2, values.end())};
    // A range may start below 1 or end above the top layer; build_record clips it. One that lies
    // wholly above the top is refused.
    if (g.to < g.from || g.from > d->no_layers) card_error(file);
    for (int32_t id : g.ids)
      if (id < 0) card_error(file);
    d->groups.push_back(std::move(g));
  }

  write_card_heading("*  BASE_MAT_ID * SMAT_ID * LAYER_POSITION *\n");
  for (int32_t s = 0; s < d->no_surfs; ++s) {
    int32_t base = 0, smat = 0, h = 0;
    read_card_values(file, "%d %d %d", &base, &smat, &h);
    // Boundaries are numbered from 1, so 0 names none; a negative number is the same boundary with
    // the surface turned over.
    if (base < 1 || smat < 1 || h == 0 || h > d->no_layers + 1 || h < -(d->no_layers + 1))
      card_error(file);
    d->surface_base.push_back(base);
    d->surface_smat.push_back(smat);
    d->surface_position.push_back(h);
  }
}

// The cards in the shape of the JSON form. Boundary cards become one layer
// per boundary, not turned.
Json::Value card_echo(const DESCRIPTION& d) {
  // Returns only the content of the block; the caller puts it under block_name.
  Json::Value b(Json::objectValue);
  Json::Value& o = b["1_Optional_parameters"];
  o["COORD_ID"] = d.coord_id;
  o["EX_DIRECT"] = d.ex_direct;
  o["PITCH"] = d.pitch;
  o["ROTOR_PITCH"] = d.rotor_pitch;
  Json::Value& p = b["2_Expansion_positions"];
  Json::Value divisions(Json::arrayValue), z(Json::arrayValue), ratio(Json::arrayValue),
      twist(Json::arrayValue);
  if (!d.positions.empty()) {
    p["Z_BASE_POSITION"] = d.positions[0].z;
    for (size_t i = 0; i + 1 < d.positions.size(); ++i) {
      // Boundary numbers turn back into layer counts: 1, 3, 6 gives 2, 3. Ratio and twist come
      // from the lower end of each interval.
      divisions.append(d.positions[i + 1].layer_no - d.positions[i].layer_no);
      z.append(d.positions[i + 1].z);
      ratio.append(d.positions[i].ratio);
      // Zero is written as 1, matching what build_record stores, so both describe the same mesh.
      twist.append(d.positions[i].twist == 0 ? 1 : d.positions[i].twist);
    }
  } else {
    p["Z_BASE_POSITION"] = d.boundary_cards[0];
    for (size_t i = 1; i < d.boundary_cards.size(); ++i) {
      divisions.append(1);
      z.append(d.boundary_cards[i]);
      ratio.append(1.0);
      // The record keeps 0 for these boundaries. The mesh expansion turns only on 1, so -1 has the
      // same effect.
      twist.append(-1);
    }
  }
  p["DIVISIONS"] = divisions;
  p["Z_POSITIONS"] = z;
  p["DIVISION_RATIO"] = ratio;
  p["TWIST"] = twist;
  Json::Value& m = b["3_Expansion_of_materials"];
  Json::Value ids(Json::arrayValue), group_divisions(Json::arrayValue), rows(Json::arrayValue);
  for (int32_t id : d.base_mat_ids) ids.append(id);
  for (const LAYER_GROUP& g : d.groups) {
    group_divisions.append(g.to - g.from + 1);
    Json::Value row(Json::arrayValue);
    for (int32_t id : g.ids) row.append(id);
    rows.append(row);
  }
  m["BASE_MAT_IDS"] = ids;
  m["DIVISIONS"] = group_divisions;
  m["MAT_IDS"] = rows;
  Json::Value& s = b["4_Surface_creation"];
  Json::Value base(Json::arrayValue), smat(Json::arrayValue), position(Json::arrayValue);
  for (size_t i = 0; i < d.surface_smat.size(); ++i) {
    base.append(d.surface_base[i]);
    smat.append(d.surface_smat[i]);
    position.append(d.surface_position[i]);
  }
  s["BASE_MAT_IDS"] = base;
  s["SURFACE_MAT_IDS"] = smat;
  s["LAYER_POSITIONS"] = position;
  return b;
}

// ---- the record ----

std::unique_ptr<_EXPANSION_2D_TO_3D> build_record(const DESCRIPTION& d) {
  auto r = std::make_unique<_EXPANSION_2D_TO_3D>();
  const size_t layers = static_cast<size_t>(d.no_layers);
  r->NO_LAYERS = d.no_layers;
  r->NO_BASE_MAT = d.no_base_mat;
  r->NO_SURFS = d.no_surfs;
  r->COORDINATE = find_coordinate(d.coord_id);
  r->EX_DIRECT = d.ex_direct;
  r->PITCH = d.pitch;
  r->ROTOR_PITCH = d.rotor_pitch;
  r->Z_COORDINATE.assign(layers + 1, 0.0);
  r->TWIST.assign(layers + 1, 0);
  // The loop below starts at index 1 and so never reaches the bottom boundary, which stays
  // unturned.
  r->TWIST[0] = -1;
  for (size_t k = 1; k < d.positions.size(); ++k) {
    const POSITION& a = d.positions[k - 1];
    const POSITION& b = d.positions[k];
    // Boundary numbers are 1-based and the array 0-based: an interval that starts at boundary 3 is
    // written from index 2.
    geometric_division(a.z, b.z, b.layer_no - a.layer_no, a.ratio,
                       &r->Z_COORDINATE[static_cast<size_t>(a.layer_no - 1)]);
    // For positions at boundaries 1 and 3 this sets indices 1 and 2, the second and third
    // boundaries; the interval's upper end takes its twist, the lower end does not.
    for (int32_t i = a.layer_no; i <= b.layer_no - 1; ++i)
      r->TWIST[static_cast<size_t>(i)] = a.twist == 0 ? 1 : a.twist;
  }
  for (size_t i = 0; i < d.boundary_cards.size(); ++i) r->Z_COORDINATE[i] = d.boundary_cards[i];
  r->BASE_MAT_IDS = d.base_mat_ids;
  // Layers that no group covers keep this default, in which each base material expands into
  // itself.
  r->MAT_IDS.assign(layers, d.base_mat_ids);
  // Groups are applied in input order, so where card groups overlap the later one wins.
  for (const LAYER_GROUP& g : d.groups) {
    const int32_t from = g.from < 1 ? 1 : g.from;
    const int32_t to = g.to > d.no_layers ? d.no_layers : g.to;
    for (int32_t layer = from; layer <= to; ++layer)
      r->MAT_IDS[static_cast<size_t>(layer - 1)] = g.ids;
  }
  r->BASE_MAT_ID = d.surface_base;
  r->SMAT_ID = d.surface_smat;
  r->LAYER_POSITION = d.surface_position;
  return r;
}

}  // namespace

void read_2d_to_3d_expansion() {
  Json::Value document = input_json;
  DESCRIPTION d;
  Json::Value echo;
  if (load_json_input(two_d_to_three_d_file->name, document) && is_json_input()) {
    // A block that is absent or not an object becomes an empty object, because JsonCpp throws on a
    // key lookup in a value such as a number or an array.
    const Json::Value block = input_json.isMember(block_name) && input_json[block_name].isObject()
                                  ? input_json[block_name]
                                  : Json::Value(Json::objectValue);
    read_json_form(block, &d);
    echo = json_echo(block);
    document = echo;
  } else {
    open_file(two_d_to_three_d_file, "r");
    card_file_begin(two_d_to_three_d_file);
    read_card_form(two_d_to_three_d_file, &d);
    // document began as a copy of input_json, so the cards' block is added beside the keys already
    // there.
    document[block_name] = card_echo(d);
    echo = echo_json;
  }
  // The new record is complete before the old one is released, so a failure up to this point
  // leaves the old record in place. Pointers into the old record dangle afterwards, which is why
  // the global is reset at once.
  owned = build_record(d);
  expansion_2d_to_3d = owned.get();
  expansion_layer_count = d.no_layers;
  write_converted_json(document, is_json_input() ? document : echo, input_file_name);
  if (!is_json_input()) {
    card_file_end(two_d_to_three_d_file);
    close_file(two_d_to_three_d_file);
  }
}

// Any copy of the pointer taken earlier dangles after this call. Calling it again, or before a
// record was read, does nothing.
void free_2d_to_3d_expansion() {
  owned.reset();
  expansion_2d_to_3d = nullptr;
}
