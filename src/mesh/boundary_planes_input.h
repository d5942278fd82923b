// The card form of the two boundary-plane blocks (normal-B-zero and
// tangential-H-zero planes) with their echo into the converted document.
#pragma once

#include <json/json.h>

#include "io/files.h"
#include "mesh/boundary_planes.h"

// Headings of the two blocks, as the boundary-condition reader passes them.
constexpr const char* BN0_PLANES_HEADING = "* NO_BN0_PLANES *\n";
constexpr const char* HT0_PLANES_HEADING = "* NO_HT0_PLANES *\n";

// Reads one plane block from the card file: a card "NP NI", NP plane cards
// "CX CY CZ C(m) OPTION" and, when NI > 0, one card of NI surface ids (each
// at least 1). Writes the heading, the column header and the cards to the
// card echo and the values under "DIRICHLET_PLANE" (Bn0 heading) or
// "NEUMANN_PLANE" (Ht0 heading) of json_block ("CXYZ" rows as read, and the
// ids under "NEUMANN_SMAT_IDS" / "DIRICHLET_SMAT_IDS").
// Returns a new list of NP normalised planes (count 0 when NP is 0), owned by
// the caller (free_plane_list). When NI is nonzero the exempted-id list of
// mesh_settings is replaced: the Ht0 ids of the Bn0 block for the Bn0
// heading, the Bn0 ids of the Ht0 block for the Ht0 heading.
// Failures: a missing card, a value that is not a number, NP or NI below 0,
// a plane row whose normal (CX, CY, CZ) is zero and an id below 1 end the
// job with the card error naming the card (std::invalid_argument); nothing
// is allocated then.
_PLANE_LIST* read_boundary_planes(_BLOCKED_FILE* card_file, const char* heading,
                                  Json::Value& json_block);
