// The walk shared by the scatter kernels and the assemblers: every pair of
// unknown links that one entry of a packed element matrix reaches.
//
// An entry K(r, c), c <= r, over local degrees of freedom (edges 0..E-1,
// then nodes) becomes f = K(r, c) s_r s_c, s the edge sign (+1 when the
// direction bit is set, -1 when clear; nodes 1). For the k-th link a of r
// passing the row filter, every link b of c passing the column filter (only
// links 0..k when r = c, each unordered pair once) receives
// f c_a c_b d, with d = 2 when a and b are different links naming the same
// unknown (the mirrored element entry lands on the same system diagonal),
// else 1.
#pragma once

#include <cstdint>
#include <vector>

#include "basic/blocked_array.h"
#include "fem/element_types.h"
#include "matrix/element_matrices.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"

enum ELEMENT_BLOCK : int32_t { BLOCK_EDGE_EDGE = 0, BLOCK_NODE_EDGE = 1, BLOCK_NODE_NODE = 2 };

struct _ELEMENT_DOFS {
  const _UNKNOWN_LIST* const* edge_lists;  // ne entries (null entries: absent)
  const _UNKNOWN_LIST* const* node_lists;  // nn entries
  const uint32_t* edge_bits;               // direction bits, or null (all +1)
  int32_t ne, nn;
};

// The degrees of freedom of a surface element: its edges' and nodes' unknown
// lists into edge_lists and node_lists (room for its edge and node counts).
inline _ELEMENT_DOFS s_element_dofs(const _S_ELEMENT* s, const _UNKNOWN_LIST** edge_lists,
                                    const _UNKNOWN_LIST** node_lists) {
  const int32_t ne = s->type->edge_count, nn = s->type->node_count;
  for (int32_t k = 0; k < ne; ++k) edge_lists[k] = s->edges[k]->unknowns;
  for (int32_t k = 0; k < nn; ++k) node_lists[k] = s->nodes[k]->unknowns;
  return _ELEMENT_DOFS{edge_lists, node_lists, &s->edge_directions, ne, nn};
}

// The position of edge in the edge table (edges, no_edges), or -1 for an
// edge outside it.
inline int32_t edge_table_index(const _EDGE* edge) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(edge) - reinterpret_cast<uintptr_t>(edges);
  return edges != nullptr && offset < static_cast<uintptr_t>(no_edges) * sizeof(_EDGE)
             ? static_cast<int32_t>(offset / sizeof(_EDGE))
             : -1;
}

// By position in the edge table: the unknown of an edge whose list is one
// A_EDGE link of coefficient 1, else 0 (empty without a table). Most edges
// have one plain link: a walk then reads one word per edge in place of the
// edge, its list and its link, three misses one after another.
std::vector<int32_t> sole_edge_unknowns(int32_t threads);

inline double edge_sign(const uint32_t* bits, int32_t i) {
  return bits == nullptr ? 1.0 : (bit_test(bits, i) ? 1.0 : -1.0);
}

inline bool list_present(const _UNKNOWN_LIST* list) {
  return list != nullptr && list->count > 0 && list->links != nullptr;
}

// Calls add(u - 1, s_k c values[k]) for every A_EDGE link u > n (an
// interface unknown of a sliding face) of the element's edges k, s_k the
// edge sign and c the link's coefficient.
template <class Add>
void for_each_interface_link(const _V_ELEMENT& e, const double* values, int32_t n, Add add) {
  for (int32_t k = 0; k < e.type->edge_count; ++k) {
    const _UNKNOWN_LIST* list = e.edges[k]->unknowns;
    if (!list_present(list)) continue;
    const double s = edge_sign(e.edge_directions, k);
    for (uint32_t j = 0; j < list->count; ++j) {
      const _UNKNOWN_LINK& link = list->links[j];
      if (link.code == A_EDGE && link.unknown > n)
        add(link.unknown - 1, s * link.coefficient * values[k]);
    }
  }
}

// Calls visit(block, a, b, x, d) for every link pair (x without d); row_ok / column_ok take
// (block, is_node_dof, code). skip_edge_edge / skip_node_edge pass over those
// blocks' entries (POTENTIAL 4).
template <class RowOk, class ColumnOk, class Visit>
void walk_element_matrix(const double* K, const _ELEMENT_DOFS& dofs, bool node_rows, RowOk row_ok,
                         ColumnOk column_ok, Visit visit) {
  const int32_t rows = dofs.ne + (node_rows ? dofs.nn : 0);
  for (int32_t r = 0; r < rows; ++r) {
    const bool r_node = r >= dofs.ne;
    const _UNKNOWN_LIST* rl = r_node ? dofs.node_lists[r - dofs.ne] : dofs.edge_lists[r];
    if (!list_present(rl)) continue;
    const double sr = r_node ? 1.0 : edge_sign(dofs.edge_bits, r);
    const double* row = K + packed_index(r, 0);
    for (int32_t c = 0; c <= r; ++c) {
      const bool c_node = c >= dofs.ne;
      const int32_t block = r_node ? (c_node ? BLOCK_NODE_NODE : BLOCK_NODE_EDGE) : BLOCK_EDGE_EDGE;
      const _UNKNOWN_LIST* cl = c_node ? dofs.node_lists[c - dofs.ne] : dofs.edge_lists[c];
      if (!list_present(cl)) continue;
      const double f = row[c] * sr * (c_node ? 1.0 : edge_sign(dofs.edge_bits, c));
      for (uint32_t k = 0; k < rl->count; ++k) {
        const _UNKNOWN_LINK& a = rl->links[k];
        if (!row_ok(block, r_node, a.code)) continue;
        const uint32_t last = r == c ? k + 1 : cl->count;
        for (uint32_t l = 0; l < last; ++l) {
          const _UNKNOWN_LINK& b = cl->links[l];
          if (!column_ok(block, c_node, b.code)) continue;
          const double d = (a.unknown == b.unknown && !(r == c && k == l)) ? 2.0 : 1.0;
          visit(block, a, b, f * a.coefficient * b.coefficient, d);
        }
      }
    }
  }
}
