// Periodic/cyclic partner lists of nodes and edges, the geometric tests of
// nodes against the z axis and line segments, edge orientation and length,
// and the periodic partner of an edge with its sign.
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"

// Highest number of partners an edge keeps (the count has 2 bits).
constexpr uint32_t MAX_EDGE_PARTNERS = 3;

// Unless force is nonzero, nothing when the node has an entry of the
// condition's index already; otherwise appends {partner, index, sign}. The
// header and the grown entry array come from the partner pools
// (mesh/mesh_pools.h), which must exist.
void node_add_related(_NODE* node, _NODE* partner, const _PERIODIC_CONDITION* condition,
                      int32_t sign, int32_t force);

// The first partner with the condition index and sign bit equal to sign
// (0 or 1; 2 accepts either); null when none.
_NODE* node_find_related(const _NODE* node, int32_t condition_index, int32_t sign);

// Nothing when the edge has an entry of the condition's index; otherwise
// appends {partner, index}. A fourth partner ends the job with a logic
// error ("Edge <n> has more than 3 periodic partners.").
void edge_add_related(_EDGE* edge, _EDGE* partner, const _PERIODIC_CONDITION* condition);

// The partner edge of the condition (null when none). With sign non-null
// the edge must have a partner; *sign = +1 when the partners of start and
// end are the partner's start and end, -1 when they are its end and start;
// anything else: "ERROR in get_cyclic_edge\n   start_node=<a>, end_node = <b>"
// as a logic error.
_EDGE* get_cyclic_edge(const _EDGE* edge, const _PERIODIC_CONDITION* condition, int32_t* sign);

// 1 when x^2 + y^2 < distance_judge^2.
int32_t node_on_axis(const _NODE* node);

// segment: start (3 doubles) then end. Mode 0: 1 when the node lies on the
// segment's infinite line. Mode nonzero: 1 when it lies on the ray from the
// end nearer the origin (the start on a tie) through the other end. Both
// compare a squared distance with distance_judge^2.
int32_t node_on_line(const _NODE* node, const double* segment, int32_t mode);

// +1 when the edge runs p -> q, -1 when q -> p, else 0.
int32_t edge_orientation(const _EDGE* edge, const _NODE* p, const _NODE* q);

// 0 unless both ends lie on the line (node_on_line with mode); then +1 when
// the edge points along segment end - start, else -1.
int32_t edge_direction_on_line(const _EDGE* edge, const double* segment, int32_t mode);

// 1 when the edge is an edge of one of the first n elements of the given
// kind.
int32_t edge_in_s_elements(const _EDGE* edge, const _S_ELEMENT* elements, int32_t n, int32_t kind);

double edge_length(const _EDGE* edge);

// The partner count of an edge (bits 0-1 of its list count).
inline uint32_t edge_partner_count(const _EDGE* edge) {
  return edge->related == nullptr ? 0u : (edge->related->count & 3u);
}
