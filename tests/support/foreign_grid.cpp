// The grid files of foreign_grid.h.
#include "support/foreign_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

namespace {

// The corners of cube (i, j, k) of the grid of n^3 cubes, numbered from
// first along x, then y, then z: bottom face counterclockwise, then top.
void cube_corners(int32_t n, int32_t first, int32_t i, int32_t j, int32_t k, int32_t c[8]) {
  // For n = 2 and first = 1, cube (1, 0, 0) has the corners 2, 3, 6, 5 and above them 11, 12, 15,
  // 14. c[0] and c[6] are the ends of the cube's main diagonal, which the tetrahedra below rely
  // on.
  const int32_t m = n + 1;
  auto id = [m, first](int32_t a, int32_t b, int32_t d) { return first + a + m * (b + m * d); };
  const int32_t corners[8] = {
      id(i, j, k),     id(i + 1, j, k),     id(i + 1, j + 1, k),     id(i, j + 1, k),
      id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
  std::copy(corners, corners + 8, c);
}

// The ADVENTURE form: element part (0-based node indices), node part, one
// group holding every element.
bool write_adventure_grid(FILE* out, int32_t n) {
  const int32_t m = n + 1;
  // The six corners off the diagonal c[0] to c[6], walked as a closed ring along cube edges. Each
  // ring edge makes one tetrahedron with the diagonal, all of positive volume. Every cube is cut
  // the same way, so the triangles on a shared face match those of its neighbour.
  const int32_t path6[6][2] = {{1, 2}, {2, 3}, {3, 7}, {7, 4}, {4, 5}, {5, 1}};
  const int32_t tets = 6 * n * n * n;
  std::fprintf(out, "%d\n", tets);
  for (int32_t k = 0; k < n; ++k)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        int32_t c[8];
        cube_corners(n, 0, i, j, k, c);
        for (const auto& p : path6)
          std::fprintf(out, "%d %d %d %d\n", c[0], c[p[0]], c[p[1]], c[6]);
      }
  std::fprintf(out, "%d\n", m * m * m);
  // The node lines carry no number, so their order, x fastest, must be the numbering of
  // cube_corners with first = 0.
  for (int32_t k = 0; k < m; ++k)
    for (int32_t j = 0; j < m; ++j)
      for (int32_t i = 0; i < m; ++i)
        std::fprintf(out, "%.16g %.16g %.16g\n", 0.1 * i, 0.1 * j, 0.1 * k);
  // One group, its size, then the element indices, from 0 like the node indices.
  std::fprintf(out, "1\n%d\n", tets);
  for (int32_t e = 0; e < tets; ++e) std::fprintf(out, "%d\n", e);
  // Closes the caller's file. Buffered output may reach the disk only here, so a failed close also
  // counts as a failed write.
  return std::fclose(out) == 0;
}

}  // namespace

// A Gmsh 4.1 file of the tetrahedral grid: one volume entity (physical 1),
// nodes numbered in a random order as a mesh generator leaves them.
bool write_gmsh_grid(const std::string& path, int32_t n) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  const int32_t m = n + 1;
  const int32_t count = m * m * m;
  std::vector<int32_t> tag(static_cast<size_t>(count));
  std::iota(tag.begin(), tag.end(), 1);
  // The fixed seed gives the same numbering on each run with a given standard library. tag[p] is
  // the node number of grid point p.
  std::shuffle(tag.begin(), tag.end(), std::mt19937(4321));
  auto id = [&](int32_t i, int32_t j, int32_t k) { return tag[(k * m + j) * m + i]; };
  std::fprintf(out, "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n$Entities\n0 0 0 1\n");
  std::fprintf(out, "1 0 0 0 %d %d %d 1 1 0\n$EndEntities\n", n, n, n);
  std::fprintf(out, "$Nodes\n1 %d 1 %d\n3 1 0 %d\n", count, count, count);
  std::vector<int32_t> order(static_cast<size_t>(count));
  // The inverse of tag: if tag[5] is 1, order[0] is 5.
  for (int32_t p = 0; p < count; ++p) order[tag[p] - 1] = p;
  // The format wants all tags of a block first and then the coordinates in the same order. The
  // tags go out ascending, so the shuffle shows in the positions instead.
  for (int32_t t = 1; t <= count; ++t) std::fprintf(out, "%d\n", t);
  for (int32_t t = 1; t <= count; ++t) {
    const int32_t p = order[t - 1];
    // Takes the grid point apart again: for n = 2, p = 5 gives 5 % 3 = 2, 5 / 3 % 3 = 1 and 5 / 9
    // = 0, the point (0.2, 0.1, 0).
    std::fprintf(out, "%.16g %.16g %.16g\n", 0.1 * (p % m), 0.1 * (p / m % m), 0.1 * (p / m / m));
  }
  const int32_t tets = 6 * n * n * n;
  std::fprintf(out, "$EndNodes\n$Elements\n1 %d 1 %d\n3 1 4 %d\n", tets, tets, tets);
  // The six orders in which one can walk from a cube's low corner to its high corner one axis at a
  // time. Only the first two steps are used, as the third always ends at the high corner. The
  // first three rows are even permutations, the last three odd.
  static const int32_t axes[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                     {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
  int32_t number = 0;
  for (int32_t k = 0; k < n; ++k)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i)
        for (int32_t t = 0; t < 6; ++t) {
          // p1 is the corner after the first step, p2 after the second: row {2, 1, 0} gives (0, 0,
          // 1) and then (0, 1, 1).
          int32_t p1[3] = {0, 0, 0};
          p1[axes[t][0]] = 1;
          int32_t p2[3] = {p1[0], p1[1], p1[2]};
          p2[axes[t][1]] = 1;
          const int32_t a = id(i + p1[0], j + p1[1], k + p1[2]);
          const int32_t b = id(i + p2[0], j + p2[1], k + p2[2]);
          // An odd order of axes gives a tetrahedron of negative volume; exchanging its two middle
          // corners turns it positive.
          const bool odd = t >= 3;
          std::fprintf(out, "%d %d %d %d %d\n", ++number, id(i, j, k), odd ? b : a, odd ? a : b,
                       id(i + 1, j + 1, k + 1));
        }
  std::fprintf(out, "$EndElements\n");
  return std::fclose(out) == 0;
}

// The tetrahedral grid of write_gmsh_grid as a foreign file for the line
// converters: form 0 NASTRAN (small-field grids and CTETRA cards), form 1
// ABAQUS (one element block in set P1), form 2 I-DEAS (datasets 2411 and
// 2412, material 1), form 3 FEMAP (version 4.5 blocks 403 and 404), form 4
// VELMO (narrow columns, type 3040), form 5 MARC (coordinates, then one
// connectivity block of type 134), form 6 ADVENTURE TetMesh (elements,
// nodes, one group of every element), form 7 DRAVK (a node section, an
// element section of code 304, property 1).
bool write_foreign_grid(const std::string& path, int32_t n, int32_t form) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  const int32_t m = n + 1;
  auto id = [m](int32_t i, int32_t j, int32_t k) { return 1 + i + m * (j + m * k); };
  // write_adventure_grid takes over the open file and closes it, so nothing may touch out after
  // this.
  if (form == 6) return write_adventure_grid(out, n);
  static const char* const heads[8] = {
      "BEGIN BULK\n",     "*Heading\n*Node\n",
      "    -1\n  2411\n", "   -1\n   100\n<NULL>\n4.5,\n   -1\n   -1\n   403\n",
      "VELMO grid\n",     "title\n",
      "",                 "12\n"};
  // form is used as an index without a check and must be 0 to 7. The entry for form 6 only holds
  // its place, as that form has already returned.
  std::fputs(heads[form], out);
  // Form 4 states both counts up front, form 5 only the number of nodes.
  if (form == 4) std::fprintf(out, "%8d%8d\n", m * m * m, 6 * n * n * n);
  if (form == 5) std::fprintf(out, "coordinates\n 3 %d 0 1\n", m * m * m);
  for (int32_t k = 0; k < m; ++k)
    for (int32_t j = 0; j < m; ++j)
      for (int32_t i = 0; i < m; ++i) {
        // Form 0 depends on its columns: each field is eight characters wide, the blank one after
        // the node number included. The last branch serves form 1.
        if (form == 0)
          std::fprintf(out, "GRID    %-8d        %-8.5g%-8.5g%-8.5g\n", id(i, j, k), 0.1 * i,
                       0.1 * j, 0.1 * k);
        else if (form == 2)
          std::fprintf(out, "%10d         1         1        11\n%25.16E%25.16E%25.16E\n",
                       id(i, j, k), 0.1 * i, 0.1 * j, 0.1 * k);
        else if (form == 3)
          std::fprintf(out, "%d,0,0,1,46,0,0,0,0,0,0,\n%.16g,%.16g,%.16g,0,\n", id(i, j, k),
                       0.1 * i, 0.1 * j, 0.1 * k);
        else if (form == 4)
          std::fprintf(out, "%8d%13.5E%13.5E%13.5E\n", id(i, j, k), 0.1 * i, 0.1 * j, 0.1 * k);
        else if (form == 5)
          std::fprintf(out, "%d %.16g %.16g %.16g\n", id(i, j, k), 0.1 * i, 0.1 * j, 0.1 * k);
        else if (form == 7)
          std::fprintf(out, "%10d       0       0  000000       %13.5e%13.5e%13.5e\n", id(i, j, k),
                       0.1 * i, 0.1 * j, 0.1 * k);
        else
          std::fprintf(out, "%d, %.16g, %.16g, %.16g\n", id(i, j, k), 0.1 * i, 0.1 * j, 0.1 * k);
      }
  // Ends the node part and opens the element part. Forms 0 and 4 need no line here: their elements
  // follow the nodes directly.
  if (form == 1) std::fprintf(out, "*Element, type=C3D4, elset=P1\n");
  if (form == 2) std::fprintf(out, "    -1\n    -1\n  2412\n");
  if (form == 3) std::fprintf(out, "   -1\n   -1\n   404\n");
  if (form == 5) std::fprintf(out, "connectivity\n 0 0 1 0 0 1\n");
  if (form == 7) std::fprintf(out, "-1\n13\n");
  const int32_t path6[6][2] = {{1, 2}, {2, 3}, {3, 7}, {7, 4}, {4, 5}, {5, 1}};
  int32_t number = 0;
  for (int32_t k = 0; k < n; ++k)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        int32_t c[8];
        // first = 1 matches the numbers that id gave the nodes above.
        cube_corners(n, 1, i, j, k, c);
        for (const auto& p : path6) {
          // Every form lists the corners in the same order; for n = 1 the first tetrahedron is 1,
          // 2, 4, 8. Form 3 puts a 0 in the fourth node place and the last corner in the fifth.
          // Each branch must raise number exactly once to keep the elements consecutive.
          if (form == 0)
            std::fprintf(out, "CTETRA  %-8d1       %-8d%-8d%-8d%-8d\n", ++number, c[0], c[p[0]],
                         c[p[1]], c[6]);
          else if (form == 2)
            std::fprintf(
                out, "%10d       111         1         1         7         4\n%10d%10d%10d%10d\n",
                ++number, c[0], c[p[0]], c[p[1]], c[6]);
          else if (form == 3)
            std::fprintf(out,
                         "%d,124,1,25,6,1,0,0,\n%d,%d,%d,0,%d,0,0,0,0,0,\n0,0,0,0,0,0,0,0,0,0,\n"
                         "0.,0.,0.,\n0.,0.,0.,\n0.,0.,0.,\n0,0,0,0,0,0,0,0,0,0,\n0,0,0,0,0,0,\n",
                         ++number, c[0], c[p[0]], c[p[1]], c[6]);
          else if (form == 4)
            std::fprintf(out, "%8d    3040       1\n%8d%8d%8d%8d\n", ++number, c[0], c[p[0]],
                         c[p[1]], c[6]);
          else if (form == 5)
            std::fprintf(out, "%d 134 %d %d %d %d\n", ++number, c[0], c[p[0]], c[p[1]], c[6]);
          else if (form == 7)
            std::fprintf(out, "%10d   304       1       1%8d%8d%8d%8d\n", ++number, c[0], c[p[0]],
                         c[p[1]], c[6]);
          else
            std::fprintf(out, "%d, %d, %d, %d, %d\n", ++number, c[0], c[p[0]], c[p[1]], c[6]);
        }
      }
  // Forms 1, 4 and 5 have no closing line and end with their last element.
  if (form == 0) std::fprintf(out, "ENDDATA\n");
  if (form == 2) std::fprintf(out, "    -1\n");
  if (form == 3) std::fprintf(out, "   -1\n");
  if (form == 7) std::fprintf(out, "-1\n");
  return std::fclose(out) == 0;
}


// Format 23 writes a flat grid of triangles and ignores hex_every; any other value writes the grid
// of cubes. hex_every of 0 or less means tetrahedra only, otherwise cubes 0, hex_every, 2 *
// hex_every and so on stay whole.
bool write_site_grid(const std::string& path, int32_t n, int32_t format, int32_t hex_every) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  if (format == 23) {
    // Picks the side so that the 2 * side^2 triangles come near the 6 n^3 tetrahedra of the solid
    // grid: n = 10 gives side 55 and 6050 triangles against 6000.
    const int32_t side = static_cast<int32_t>(std::lround(std::sqrt(3.0 * n * n * n)));
    const int32_t m = side + 1;
    auto id = [m](int32_t i, int32_t j) { return 1 + i + m * j; };
    std::fprintf(out, "%d %d\n", m * m, 2 * side * side);
    for (int32_t j = 0; j < m; ++j)
      for (int32_t i = 0; i < m; ++i) std::fprintf(out, "%.4f %.4f\n", 2.5 * i, 2.5 * j);
    for (int32_t j = 0; j < side; ++j)
      for (int32_t i = 0; i < side; ++i) {
        // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and run
        // counter-clockwise.
        std::fprintf(out, "%d %d %d\n", id(i, j), id(i + 1, j), id(i + 1, j + 1));
        std::fprintf(out, "%d %d %d\n", id(i, j), id(i + 1, j + 1), id(i, j + 1));
      }
    // Two lists of triangle numbers, every third and every eleventh. With 50 triangles the second
    // one is 11, 22, 33, 44. The division rounds down, so no number exceeds the triangle count.
    for (const int32_t every : {3, 11}) {
      const int32_t listed = 2 * side * side / every;
      std::fprintf(out, "0 %d\n", listed);
      // Ten numbers to a line, and the last always ends its line. An empty list leaves just its "0
      // 0" head.
      for (int32_t k = 1; k <= listed; ++k)
        std::fprintf(out, "%d%s", k * every, k % 10 == 0 || k == listed ? "\n" : " ");
    }
    return std::fclose(out) == 0;
  }
  const int32_t m = n + 1;
  auto id = [m](int32_t i, int32_t j, int32_t k) { return 1 + i + m * (j + m * k); };
  std::fprintf(out, "%d\n", m * m * m);
  for (int32_t k = 0; k < m; ++k)
    for (int32_t j = 0; j < m; ++j)
      for (int32_t i = 0; i < m; ++i)
        std::fprintf(out, "%d 0 %.16g %.16g %.16g\n", id(i, j, k), 0.1 * i, 0.1 * j, 0.1 * k);
  int32_t cubes = 0, hexes = 0;
  // Rounds up because cube 0 is always whole: 8 cubes with hex_every = 3 keep cubes 0, 3 and 6, so
  // 3 hexahedra and 6 * 5 + 3 = 33 elements. The count is written before the elements, so it must
  // agree with the test in the loop below.
  if (hex_every > 0) hexes = (n * n * n + hex_every - 1) / hex_every;
  std::fprintf(out, "%d 0 0\n", 6 * (n * n * n - hexes) + hexes);
  const int32_t path6[6][2] = {{1, 2}, {2, 3}, {3, 7}, {7, 4}, {4, 5}, {5, 1}};
  int32_t number = 0;
  for (int32_t k = 0; k < n; ++k)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        int32_t c[8];
        cube_corners(n, 1, i, j, k, c);
        // Materials 1 and 2 alternate from cube to cube, and the six tetrahedra of a cube share
        // one. With an even hex_every all hexahedra fall on material 1.
        const int32_t material = 1 + cubes % 2;
        const bool hex = hex_every > 0 && cubes % hex_every == 0;
        // Has to come before the continue below, or a whole cube would not be counted and the
        // pattern would stall.
        ++cubes;
        if (hex) {
          std::fprintf(out, "%d 8 %d 0\n%d %d %d %d %d %d %d %d\n", ++number, material, c[0], c[1],
                       c[2], c[3], c[4], c[5], c[6], c[7]);
          continue;
        }
        for (const auto& p : path6)
          std::fprintf(out, "%d 4 %d 0\n%d %d %d %d\n", ++number, material, c[0], c[p[0]],
                       c[p[1]], c[6]);
      }
  return std::fclose(out) == 0;
}
