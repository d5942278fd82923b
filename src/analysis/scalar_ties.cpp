// The nodes of the scalar-potential analyses whose values other nodes give:
// periodic partners (one value for a whole chain of partners, the sign
// turned by each antiperiodic condition) and the tied nodes of the servo
// links of a MARC mesh (see scalar_system.h).
#include <algorithm>
#include <string>
#include <vector>

#include "analysis/scalar_system.h"
#include "basic/failure.h"
#include "io/marc_servo_links.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "source/field_sources.h"
#include "source/scalar_sources.h"

namespace {

constexpr int32_t NONE = SCALAR_NONE;
_SCALAR_SYSTEM& sys = scalar_system;

// Periodic partner classes: parent and the sign of a node's value against
// its parent's (union-find; roots point at themselves).
struct PARTNER_CLASSES {
  std::vector<int32_t> parent;
  std::vector<signed char> sign;
  std::vector<unsigned char> zero;  // per root: the class can only hold 0
};

int32_t find_root(PARTNER_CLASSES& c, int32_t i, int32_t* sign) {
  int32_t s = 1;
  int32_t r = i;
  while (c.parent[static_cast<size_t>(r)] != r) {
    s *= c.sign[static_cast<size_t>(r)];
    r = c.parent[static_cast<size_t>(r)];
  }
  // Path halving would lose the signs; compress with them instead.
  int32_t t = i, ts = s;
  while (c.parent[static_cast<size_t>(t)] != r) {
    const int32_t next = c.parent[static_cast<size_t>(t)];
    const int32_t next_sign = ts * c.sign[static_cast<size_t>(t)];
    c.parent[static_cast<size_t>(t)] = r;
    c.sign[static_cast<size_t>(t)] = static_cast<signed char>(ts);
    t = next;
    ts = next_sign;
  }
  *sign = s;
  return r;
}

// phi_a = s phi_b.
void join(PARTNER_CLASSES& c, int32_t a, int32_t b, int32_t s) {
  int32_t sa = 1, sb = 1;
  const int32_t ra = find_root(c, a, &sa), rb = find_root(c, b, &sb);
  if (ra == rb) {
    // A chain that comes back with the other sign: the value is its own
    // negative.
    if (sa != s * sb) c.zero[static_cast<size_t>(ra)] = 1;
    return;
  }
  // phi_a = sa phi_ra, phi_b = sb phi_rb: phi_ra = sa s sb phi_rb.
  c.parent[static_cast<size_t>(ra)] = rb;
  c.sign[static_cast<size_t>(ra)] = static_cast<signed char>(sa * s * sb);
  if (c.zero[static_cast<size_t>(ra)] != 0) c.zero[static_cast<size_t>(rb)] = 1;
}

std::string node_name(size_t i) { return "node " + std::to_string(nodes[i].number); }

// What holds a class: a given unknown or a floating conductor's unknown,
// with the sign of the root's value against it.
struct CLASS_VALUE {
  int32_t given = NONE, free = NONE;
  int32_t sign = 1;
  int32_t member = NONE;  // the node that holds it
  bool boundary = false, reached = false;
};

void take_holder(CLASS_VALUE& v, size_t i, int32_t given, int32_t free, int32_t sign) {
  if (v.member == NONE) {
    v.given = given;
    v.free = free;
    v.sign = sign;
    v.member = static_cast<int32_t>(i);
    return;
  }
  if (v.given == given && v.free == free && v.sign == sign) return;
  fail_logic_error("Periodic partners " + node_name(static_cast<size_t>(v.member)) + " and " +
                   node_name(i) +
                   " are held to values that the periodic condition cannot join (two sources, a "
                   "source and a floating conductor, or opposite signs of one source). Keep the "
                   "sources off one side of the periodic faces, or give both sides one source.\n");
}

}  // namespace

int32_t number_tied_scalar_nodes(const std::vector<unsigned char>& reached, int32_t last,
                                 bool held_outside, bool* held) {
  const size_t nn = static_cast<size_t>(no_nodes);
  PARTNER_CLASSES c;
  c.parent.resize(nn);
  for (size_t i = 0; i < nn; ++i) c.parent[i] = static_cast<int32_t>(i);
  c.sign.assign(nn, 1);
  c.zero.assign(nn, 0);
  bool any_partner = false;
  // Servo links are the only partners of a MARC mesh; they carry no sign bit.
  for (size_t i = 0; i < nn; ++i) {
    const _RELATED_LIST* list = nodes[i].related;
    if (list == nullptr) continue;
    for (uint32_t k = 0; k < list->count; ++k) {
      const _RELATED_ENTRY& e = list->entries[k];
      if ((e.code & RELATED_SIGN_BIT) == 0) continue;
      const uint32_t index = e.code & RELATED_CONDITION_MASK;
      const bool anti = static_cast<int32_t>(index) < mesh_settings.periodic_condition_count &&
                        mesh_settings.periodic_conditions[index].symmetry == 1;
      join(c, static_cast<int32_t>(i), static_cast<int32_t>(static_cast<const _NODE*>(e.partner) - nodes),
           anti ? -1 : 1);
      any_partner = true;
    }
  }
  std::vector<int32_t> root(nn), sign(nn);
  for (size_t i = 0; i < nn; ++i) root[i] = find_root(c, static_cast<int32_t>(i), &sign[i]);
  std::vector<CLASS_VALUE> value(any_partner ? nn : 0);
  if (any_partner)
    for (size_t i = 0; i < nn; ++i) {
      CLASS_VALUE& v = value[static_cast<size_t>(root[i])];
      v.reached = v.reached || reached[i] != 0;
      v.boundary = v.boundary || (nodes[i].flags & NODE_BND) != 0;
      if (sys.given_of[i] != NONE || sys.free_of[i] != NONE)
        take_holder(v, i, sys.given_of[i], sys.free_of[i], sign[i]);
    }
  const std::vector<int32_t>& marks = servo_links.marks;
  const bool servo = !servo_links.links.empty();
  // The tied nodes of the servo links and the periodic partners' terms.
  std::vector<std::vector<_SCALAR_TERM>> tied(any_partner || servo ? nn : 0);
  int32_t tie_count = 0;
  // Class sizes tell a lone node from a class member.
  std::vector<int32_t> size(any_partner ? nn : 0, 0);
  if (any_partner)
    for (size_t i = 0; i < nn; ++i) ++size[static_cast<size_t>(root[i])];
  for (size_t i = 0; i < nn; ++i) {
    if (servo && marks[i] == SERVO_TIED) {
      if (sys.given_of[i] != NONE || sys.free_of[i] != NONE)
        fail_logic_error(node_name(i) +
                         " is tied by a servo link and held by a source (or floats with a "
                         "conductor): take it off the source surface or drop its link.\n");
      continue;  // its terms follow once its retained nodes are numbered
    }
    const bool member = any_partner && size[static_cast<size_t>(root[i])] > 1;
    if (!member) {
      if (reached[i] == 0) continue;
      *held = *held || sys.given_of[i] != NONE;
      if (sys.given_of[i] != NONE || sys.free_of[i] != NONE) continue;
      if (held_outside && (nodes[i].flags & NODE_BND) != 0) {
        *held = true;
        continue;
      }
      sys.free_of[i] = last++;
      continue;
    }
    CLASS_VALUE& v = value[static_cast<size_t>(root[i])];
    if (!v.reached) continue;
    *held = *held || v.given != NONE;
    if (sys.given_of[i] != NONE || sys.free_of[i] != NONE) continue;  // the holder itself
    if (c.zero[static_cast<size_t>(root[i])] != 0 ||
        (v.member == NONE && held_outside && v.boundary)) {
      *held = true;
      continue;
    }
    if (v.member == NONE) {
      // The class's own unknown, numbered where its first node stands.
      v.free = last++;
      v.sign = 1;
      v.member = static_cast<int32_t>(i);
    }
    // phi_i = sign_i phi_root, phi_root = v.sign (holder's value).
    const int32_t s = sign[i] * v.sign;
    tied[i].push_back(v.given != NONE ? _SCALAR_TERM{v.given, 1, static_cast<double>(s)}
                                      : _SCALAR_TERM{v.free, 0, static_cast<double>(s)});
    ++tie_count;
  }
  // A periodic class held by a floating conductor or a source but also
  // zero by its signs cannot be honoured.
  if (any_partner)
    for (size_t i = 0; i < nn; ++i)
      if (c.zero[i] != 0 && value[i].member != NONE && value[i].reached)
        fail_logic_error(node_name(static_cast<size_t>(value[i].member)) +
                         " is held by a source, but its antiperiodic partners make its value its "
                         "own negative (0). Keep the sources off the partner chain.\n");
  auto own_terms = [&](size_t i, double factor, std::vector<_SCALAR_TERM>& out) {
    if (sys.given_of[i] != NONE)
      out.push_back({sys.given_of[i], 1, factor});
    else if (sys.free_of[i] != NONE)
      out.push_back({sys.free_of[i], 0, factor});
    else if (!tied.empty())
      for (const _SCALAR_TERM& t : tied[i]) out.push_back({t.unknown, t.given, factor * t.coefficient});
  };
  if (servo) {
    const double s = mesh_settings.periodic_condition_count > 0 &&
                             mesh_settings.periodic_conditions[0].symmetry == 1
                         ? -1.0
                         : 1.0;
    for (const _SERVO_LINK& l : servo_links.links) {
      const size_t t = static_cast<size_t>(l.tied);
      std::vector<_SCALAR_TERM>& out = tied[t];
      for (int32_t j = 0; j < l.term_count; ++j) {
        const _SERVO_TERM& term = servo_links.terms[static_cast<size_t>(l.first_term + j)];
        const size_t r = static_cast<size_t>(term.node);
        if (reached[r] == 0 && reached[t] != 0)
          fail_logic_error("Retained " + node_name(r) + " of the servo link of " + node_name(t) +
                           " lies in no element of the analysis's materials: link the node to "
                           "nodes of the conducting (or dielectric, heat-conducting) part.\n");
        own_terms(r, s * term.coefficient, out);
      }
      // One term per unknown.
      std::sort(out.begin(), out.end(), [](const _SCALAR_TERM& a, const _SCALAR_TERM& b) {
        return a.given != b.given ? a.given < b.given : a.unknown < b.unknown;
      });
      size_t kept = 0;
      for (size_t k = 0; k < out.size(); ++k) {
        if (kept > 0 && out[kept - 1].given == out[k].given && out[kept - 1].unknown == out[k].unknown)
          out[kept - 1].coefficient += out[k].coefficient;
        else
          out[kept++] = out[k];
      }
      out.resize(kept);
      tie_count += static_cast<int32_t>(kept);
      *held = *held || std::any_of(out.begin(), out.end(), [](const _SCALAR_TERM& x) { return x.given != 0; });
    }
  }
  if (servo || any_partner)
    write_check_message("total_cyclic_nodes = " + std::to_string(tie_count) + "\n");
  sys.term_start.assign(nn + 1, 0);
  sys.terms.clear();
  sys.terms.reserve(nn);
  for (size_t i = 0; i < nn; ++i) {
    sys.term_start[i] = static_cast<int32_t>(sys.terms.size());
    own_terms(i, 1.0, sys.terms);
  }
  sys.term_start[nn] = static_cast<int32_t>(sys.terms.size());
  return last;
}
