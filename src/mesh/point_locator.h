// Which volume elements hold a point: a uniform grid of element bounding
// boxes, then a test in each candidate's reference coordinates.
#pragma once

#include <cstdint>
#include <vector>

#include "fem/point.h"

struct _V_ELEMENT;

// The grid over the elements' joint bounding box: cells[0] x cells[1] x
// cells[2] cells of size step, about one cell per element; cell c lists
// the indices elements[first[c] .. first[c + 1]) of the elements whose box
// (widened by a millionth of the model's size) meets it. Built in time
// and memory linear in the element count for meshes of elements of like
// size (coarser where large elements would meet too many cells, at most
// eight list entries per element); owns nothing but its arrays.
struct _POINT_LOCATOR {
  const _V_ELEMENT* table = nullptr;
  int32_t count = 0;
  double low[3] = {0, 0, 0};
  double step[3] = {1, 1, 1};
  int32_t cells[3] = {0, 0, 0};
  std::vector<int64_t> first;
  std::vector<int32_t> elements;
};

// The grid of the count elements of table (kept by pointer: the table
// outlives the grid and does not move).
void build_point_locator(const _V_ELEMENT* table, int32_t count, _POINT_LOCATOR* grid);

// The reference point (a, b, c) lies inside element e, within 0.001: inside
// its reference box and every first-order shape function of its shape is
// at least -0.001 (a tetrahedron's or prism's box reaches far outside it).
bool v_element_holds_reference_point(const _V_ELEMENT& e, double a, double b, double c);

// The indices (into the grid's table) of the elements that hold p, within
// the tolerance above, in table order, into holders (cleared first). None
// for a point outside the mesh. Serial: the reference coordinates are found
// through the shared element scratch.
void elements_holding_point(const _POINT_LOCATOR& grid, const MY_POINT& p,
                            std::vector<int32_t>* holders);
