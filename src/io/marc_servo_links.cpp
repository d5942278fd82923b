// The servo links of a MARC input file (see marc_servo_links.h).
#include "io/marc_servo_links.h"

#include <cstring>
#include <string>
#include <utility>

#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/foreign_mesh_text.h"
#include "io/geometry_input.h"
#include "io/native_geom_reader.h"
#include "mesh/mesh_records.h"
#include "mesh/partner_lists.h"
#include "post/post_writers.h"

// Reads the servo link blocks of a MARC file into flat link and term arrays, checks how the nodes
// are used and relates the nodes of each link in the mesh. read_marc_servo_links scans the file
// and hands each keyword line to read_block, which pulls fields through TOKENS; only when the
// whole file is read are the nodes marked, since a later link can conflict with an earlier one.
// marc_read_servo_links fills the global servo_links this way and then refuses runs that cannot
// use it. The node table must be complete and sorted by number first, because links store table
// indices.
_SERVO_LINKS servo_links;

namespace {

constexpr const char* READER = "marc_read_servo_links";

// The fields of the lines of one block, read across line ends.
struct TOKENS {
  // Not owned; the fields are pointer pairs into this reader's current line, so they are split
  // again at every advance.
  _FOREIGN_LINES* in;
  std::vector<std::pair<const char*, const char*>> fields;
  size_t next = 0;
};

// Runs of blanks, tabs and commas act as one separator, so "3,,7" gives two fields and an empty
// field is never seen.
void split_line(TOKENS* t) {
  t->fields.clear();
  t->next = 0;
  for (const char* p = t->in->line;;) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (*p == '\0') return;
    const char* begin = p;
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != ',') ++p;
    t->fields.emplace_back(begin, p);
  }
}

// The next line of the block; its end ends the job.
void next_line(TOKENS* t, const char* what) {
  // Fields still unread on the old line are dropped here.
  if (next_foreign_line(t->in) == nullptr)
    foreign_card_error(*t->in, std::string("the file ends inside a servo link block, before ") + what);
  split_line(t);
}

// Loops rather than tests once, because a blank line yields no fields and the value may stand
// further down.
std::pair<const char*, const char*> token(TOKENS* t, const char* what) {
  while (t->next >= t->fields.size()) next_line(t, what);
  return t->fields[t->next++];
}

int32_t int_token(TOKENS* t, const char* what) {
  const auto f = token(t, what);
  int32_t v = 0;
  if (!parse_foreign_int(f.first, f.second, &v))
    foreign_card_error(*t->in, std::string(what) + " is not an integer: '" +
                                   std::string(f.first, f.second) + "'");
  return v;
}

double real_token(TOKENS* t, const char* what) {
  const auto f = token(t, what);
  double v = 0;
  if (!parse_foreign_real(f.first, f.second, &v))
    foreign_card_error(*t->in, std::string(what) + " is not a number: '" +
                                   std::string(f.first, f.second) + "'");
  return v;
}

// Turns a node number into its table index. An empty table skips the search, whose last index
// would be -1, and the number is compared again so that an index of some other node is refused.
int32_t node_at(TOKENS* t, const _NODE* table, int32_t count, int32_t number, const char* role) {
  const int32_t i = count > 0 ? find_node_index(table, 0, count - 1, number) : -1;
  if (i < 0 || table[i].number != number)
    foreign_card_error(*t->in, std::string(role) + " node " + std::to_string(number) +
                                   " of a servo link is not in the mesh");
  return i;
}

// Entered with the keyword line current; leaves the reader on the last line it used, so the
// caller's next read goes on after the block.
void read_block(TOKENS* t, const _NODE* table, int32_t count, _SERVO_LINKS* out,
                std::vector<int64_t>* lines) {
  split_line(t);
  // With the count on the next line only two fields exist here, and int_token moves on by itself.
  t->next = 2;  // "servo", "link"
  const int32_t b = int_token(t, "the link count");
  if (b < 0) foreign_card_error(*t->in, "the link count " + std::to_string(b) + " is below 0");
  for (int32_t k = 0; k < b; ++k) {
    // Each link starts on a fresh line, whatever is left on the line before.
    next_line(t, "the last of its links");
    // Kept before the link's continuation lines are read, so that later refusals name the line
    // where the link starts.
    const int64_t line = t->in->line_number;
    const int32_t c = int_token(t, "the term count");
    if (c < 1)
      foreign_card_error(*t->in, "the term count " + std::to_string(c) +
                                     " ties the node to nothing: give at least one retained node");
    // The value is dropped, but the field must still be an integer to keep the reading in step.
    int_token(t, "the degree of freedom");
    const int32_t tied = node_at(t, table, count, int_token(t, "the tied node"), "tied");
    // Terms of all links share one array: after a first link of 4 terms, the second has first_term
    // 4.
    const int32_t first = static_cast<int32_t>(out->terms.size());
    for (int32_t j = 0; j < c; ++j) {
      int_token(t, "the degree of freedom of a retained node");
      const int32_t r = node_at(t, table, count, int_token(t, "a retained node"), "retained");
      if (r == tied)
        foreign_card_error(*t->in, "node " + std::to_string(table[r].number) +
                                       " is tied to itself by a servo link");
      // The coefficient is a placeholder, since all pairs of a link come before its coefficients.
      out->terms.push_back({r, 0.0});
    }
    // Coefficients begin on their own line, even when the last pair line has fields left.
    next_line(t, "the coefficients of a link");
    for (int32_t j = 0; j < c; ++j)
      out->terms[static_cast<size_t>(first + j)].coefficient = real_token(t, "a coefficient");
    out->links.push_back({tied, first, c});
    // Pushed together with the link, so lines[k] belongs to links[k].
    lines->push_back(line);
  }
}

}  // namespace

void read_marc_servo_links(const char* path, const _NODE* node_table, int32_t count, _SERVO_LINKS* out) {
  *out = _SERVO_LINKS();
  _FOREIGN_LINES in;
  open_foreign_mesh(&in, READER, path);
  TOKENS t{&in, {}, 0};
  std::vector<int64_t> lines;  // of each link, for the refusals below
  // The first line is consumed unseen, so a title that starts with "servo link" opens no block.
  if (next_foreign_line(&in) != nullptr)  // the title
    while (next_foreign_line(&in) != nullptr)
      if (std::strncmp(in.line, "servo link", 10) == 0) read_block(&t, node_table, count, out, &lines);
  // Sized to the whole table even when the file has no links.
  out->marks.assign(static_cast<size_t>(count), SERVO_NOT_LINKED);
  // All tied nodes are marked before any retained node is looked at. If link 0 ties A to B and
  // link 1 ties B to C, the conflict on B shows only once link 1 is marked.
  for (size_t k = 0; k < out->links.size(); ++k) {
    int32_t& mark = out->marks[static_cast<size_t>(out->links[k].tied)];
    if (mark == SERVO_TIED)
      foreign_card_error_at(in, lines[k], "",
                            "node " + std::to_string(node_table[out->links[k].tied].number) +
                                " is tied by two servo links");
    mark = SERVO_TIED;
  }
  for (size_t k = 0; k < out->links.size(); ++k) {
    const _SERVO_LINK& l = out->links[k];
    for (int32_t j = 0; j < l.term_count; ++j) {
      const int32_t r = out->terms[static_cast<size_t>(l.first_term + j)].node;
      if (out->marks[static_cast<size_t>(r)] == SERVO_TIED)
        foreign_card_error_at(in, lines[k], "",
                              "node " + std::to_string(node_table[r].number) +
                                  " is retained by a servo link and tied by another: tie node " +
                                  std::to_string(node_table[l.tied].number) +
                                  " to the retained nodes of that link");
    }
  }
  // No retained node is tied at this point, so this cannot overwrite a SERVO_TIED mark; a node
  // retained by several links is simply marked again.
  for (const _SERVO_TERM& term : out->terms) out->marks[static_cast<size_t>(term.node)] = SERVO_RETAINED;
}

void marc_read_servo_links(const _PERIODIC_CONDITION* condition, int32_t node_count, _NODE* node_table) {
  // Links of an earlier mesh are dropped before anything can fail.
  free_servo_links();
  if (converted_mesh_path == nullptr)
    fail_logic_error("The servo links of the MARC mesh cannot be read: no MARC file was converted.\n");
  read_marc_servo_links(converted_mesh_path, node_table, node_count, &servo_links);
  const size_t count = servo_links.links.size();
  write_check_message("no nodes in servo link = " + std::to_string(count) + "\n");
  // A file without links is accepted unless a condition was given; this return comes before the
  // analysis and geometry checks, which therefore concern only meshes with links.
  if (count == 0) {
    // Clears the marks as well, which were sized to the node table.
    free_servo_links();
    if (condition != nullptr)
      fail_invalid_argument("The periodic condition of \"14_Periodic_Boundary_Conditions\" pairs "
                            "nothing in the MARC mesh " + std::string(converted_mesh_path) +
                            ": its servo links pair the nodes, and it has none. Add \"servo "
                            "link\" blocks to the file or remove the condition.\n");
    return;
  }
  // Common opening of the three refusals that follow.
  const std::string what = "The MARC mesh " + std::string(converted_mesh_path) + " has " +
                           std::to_string(count) + " servo links";
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_electric == 0 && a.analysis_thermal == 0)
    fail_logic_error(what + ": servo links tie the node potentials of the electro-static, "
                            "conduction and heat analyses (STATIC 2, 3, 4); the magnetic "
                            "analyses with servo links are not available in this build. Remove "
                            "the \"servo link\" blocks, or pair the faces by a periodic condition "
                            "of a native or converted mesh without them.\n");
  if (geometry_kind != 0)
    fail_logic_error(what + ": the links of a two-dimensional mesh cannot tie the nodes of its "
                            "expansion. Remove the \"servo link\" blocks or mesh the model in three "
                            "dimensions.\n");
  if (condition == nullptr)
    fail_logic_error(what + " and no periodic condition: give one PERIODIC_CONDITION in "
                            "\"14_Periodic_Boundary_Conditions\" (its SYMMETRY 1 turns the sign of "
                            "every link).\n");
  // Every term relates its two nodes in both directions under the same condition, so a link with 4
  // terms makes 8 calls. The coefficients are not passed on; they stay in servo_links.
  for (const _SERVO_LINK& l : servo_links.links)
    for (int32_t j = 0; j < l.term_count; ++j) {
      _NODE* tied = &node_table[l.tied];
      _NODE* retained = &node_table[servo_links.terms[static_cast<size_t>(l.first_term + j)].node];
      node_add_related(tied, retained, condition, 0, 1);
      node_add_related(retained, tied, condition, 0, 1);
    }
}

// Assigning an empty value clears marks, links and terms together, so no index outlives the arrays
// it points into.
void free_servo_links() { servo_links = _SERVO_LINKS(); }
