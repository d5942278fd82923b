// Card reader of the normal-B-zero and tangential-H-zero plane blocks.
#include "mesh/boundary_planes_input.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "io/card_reader.h"
#include "mesh/mesh_settings.h"

namespace {

// Reads one block of boundary planes from cards into a new plane list and, when ids are given,
// into an id list of mesh_settings. read_boundary_planes first gathers and checks the cards in
// local vectors, and only then fills json_block, allocates the list and replaces the ids. The
// heading selects the JSON keys and the id list used. Echoed text is dropped when there is no echo
// file.
void echo(const char* text) {
  if (card_echo_file != nullptr) std::fputs(text, card_echo_file);
}

}  // namespace

_PLANE_LIST* read_boundary_planes(_BLOCKED_FILE* card_file, const char* heading,
                                  Json::Value& json_block) {
  // Compared by content, not by pointer; a heading other than BN0_PLANES_HEADING is handled as the
  // Ht0 block.
  const bool bn0 = std::strcmp(heading, BN0_PLANES_HEADING) == 0;
  echo(heading);
  read_card_values(card_file, "%d %d", &card_values.ints[0], &card_values.ints[1]);
  const int32_t np = card_values.ints[0], ni = card_values.ints[1];
  if (np < 0 || ni < 0) card_error(card_file);

  // Everything is read before anything is kept, so a bad card leaves no
  // half-built list behind.
  std::vector<_PLANE> planes;
  Json::Value rows(Json::arrayValue);
  for (int32_t p = 0; p < np; ++p) {
    if (p == 0)
      echo("*     CX        *       CY        *      CZ       *      C(m)   * OPTION *\n");
    double* r = card_values.reals;
    read_card_values(card_file, "%lf %lf %lf %lf %d", &r[0], &r[1], &r[2], &r[3],
                     &card_values.ints[2]);
    // A plane without a normal would hold no point: the row is a slip.
    if (!plane_normal_valid(r[0], r[1], r[2])) card_error(card_file);
    Json::Value row(Json::arrayValue);
    // The row keeps the numbers as read while the list gets the normalised plane: a card 0 0 2 4
    // is written unchanged but stored as 0, 0, 1, -2.
    for (int32_t k = 0; k < 4; ++k) row.append(r[k]);
    row.append(card_values.ints[2]);
    rows.append(row);
    planes.push_back(normalized_plane(r[0], r[1], r[2], r[3], card_values.ints[2]));
  }
  std::vector<int32_t> ids(static_cast<size_t>(ni), 0);
  if (ni > 0) {
    echo(bn0 ? "* HT0_SMAT_IDS *\n" : "* BN0_SMAT_IDS *\n");
    std::string format;
    std::vector<_CARD_TARGET> targets;
    // Format and targets grow in step, so ni = 3 gives three conversions and three targets. ids
    // already has its final size, which keeps the addresses taken here valid.
    for (int32_t k = 0; k < ni; ++k) {
      format += "%d ";
      targets.push_back(card_target(&ids[static_cast<size_t>(k)]));
    }
    read_card_values_list(card_file, format.c_str(), targets.data(), targets.size());
    for (int32_t id : ids)
      if (id < 1) card_error(card_file);
  }

  const char* block_key = bn0 ? "DIRICHLET_PLANE" : "NEUMANN_PLANE";
  if (np > 0) json_block[block_key]["CXYZ"] = rows;
  _PLANE_LIST* list = QVX_CALLOC(_PLANE_LIST, 1);
  list->count = np;
  if (np > 0) {
    list->planes = QVX_CALLOC(_PLANE, static_cast<size_t>(np));
    for (int32_t p = 0; p < np; ++p) list->planes[p] = planes[static_cast<size_t>(p)];
  }
  if (ni > 0) {
    int32_t** holder =
        bn0 ? &mesh_settings.ht0_ids_of_bn0_block : &mesh_settings.bn0_ids_of_ht0_block;
    int32_t* count = bn0 ? &mesh_settings.ht0_ids_count : &mesh_settings.bn0_ids_count;
    // Drops the ids of an earlier read before the new ones are stored. When ni is 0 this branch is
    // skipped and an earlier list stays in place.
    free_and_null(holder);
    *holder = QVX_CALLOC(int32_t, static_cast<size_t>(ni));
    Json::Value id_array(Json::arrayValue);
    for (int32_t k = 0; k < ni; ++k) {
      (*holder)[k] = ids[static_cast<size_t>(k)];
      id_array.append(ids[static_cast<size_t>(k)]);
    }
    *count = ni;
    json_block[block_key][bn0 ? "NEUMANN_SMAT_IDS" : "DIRICHLET_SMAT_IDS"] = id_array;
  }
  return list;
}
