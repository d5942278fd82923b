// The servo links of a MARC input file: each link ties one node's value to
// a combination of retained nodes, u_tied = sum c_i u_retained_i. They are
// read once the mesh is defined (the node table sorted by number) and kept
// for the numbering of the scalar-potential analyses, which take a tied
// node's unknowns from its retained nodes.
#pragma once

#include <cstdint>
#include <vector>

struct _NODE;
struct _PERIODIC_CONDITION;

// Node kinds of servo_links.marks.
constexpr int32_t SERVO_NOT_LINKED = 0;
constexpr int32_t SERVO_TIED = 1;
constexpr int32_t SERVO_RETAINED = 2;

struct _SERVO_TERM {
  int32_t node;        // index in the node table
  double coefficient;  // as read
};

struct _SERVO_LINK {
  int32_t tied;        // index in the node table
  int32_t first_term;  // into _SERVO_LINKS.terms
  int32_t term_count;
};

struct _SERVO_LINKS {
  std::vector<int32_t> marks;  // per node of the table: SERVO_*
  std::vector<_SERVO_LINK> links;
  std::vector<_SERVO_TERM> terms;
};

// The links of the present mesh: empty unless it came from a MARC file with
// "servo link" blocks.
extern _SERVO_LINKS servo_links;

// Reads the "servo link" blocks of the MARC file at path against a node
// table of count nodes sorted by number. A block is "servo link", the link
// count b (on the keyword line or after it), then per link a line of the
// term count c, one integer passed over and the tied node, followed by c
// pairs {integer passed over, retained node} (continued on the next lines
// as needed), then the c coefficients on the line after (continued too).
// Refusals end the job through the failure protocol naming the file and
// line: a field that is not a number, a node not in the table, a block cut
// short by the end of the file, a term count below 1, a node tied to itself, a node tied by two
// links, a tied node that another link retains.
void read_marc_servo_links(const char* path, const _NODE* node_table, int32_t count, _SERVO_LINKS* out);

// The mesh's links (servo_links) from the MARC file the mesh was converted
// from, the tied and retained nodes related both ways under condition
// (null: no periodic condition, refused when the file has links). Writes
// "no nodes in servo link = <links>" to "check". Links are taken by the
// scalar-potential analyses only: with any other analysis, a mesh expanded
// from two dimensions, or no periodic condition, a file with links ends
// the job naming what to change; so does a condition given for a file
// without links (it would pair nothing).
void marc_read_servo_links(const _PERIODIC_CONDITION* condition, int32_t node_count, _NODE* node_table);

void free_servo_links();
