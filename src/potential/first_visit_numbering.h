// Unknown numbers given at first visits, on the job's threads: the element
// walk of the numbering's edge pass where each edge and node takes at most
// one number, at the first element that visits it.
#pragma once

#include <cstdint>

// The walk is the edge pass's: the volume elements in table order, each
// with its edges in order (when edges_numbered and the element has a list)
// and then its nodes in order. An edge visited with an unknown
// (edge_has_unknown) takes one A_EDGE link, a node visited with a mark
// (marks[node index] != 0; null marks: no node unknowns) one PHI_NODE link,
// each numbered at its first visit from *last + 1 on, coefficient 1.
// That is the whole pass when the formulation asks for no other node
// unknown and no far-boundary terms (the caller's part) and the tables
// share and change nothing on the way, which this checks: no edge or node
// holds a list or a partner yet, no element eliminates an edge function,
// every element edge is one of the view's table. When they do not allow it
// nothing is changed and false is returned; otherwise the links are in
// place, *last is the last number given, and true is returned. The numbers
// and lists do not depend on the thread count.
bool number_by_first_visits(int32_t* last, bool edges_numbered, const int32_t* marks);
