// Sub-systems of buses: sets defined by the caller through three filters
// (nominal voltages, zones, bus names), listed, and used to collect data of
// the transformers inside them or on their border.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "c_interface/c_interface.hpp"
#include "core/messages.hpp"
#include "core/search.hpp"
#include "core/sets.hpp"
#include "core/tokenize.hpp"
#include "events/flows.hpp"
#include "kalmir.h"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/zones.hpp"

namespace {

using c_interface::table_entry;
using c_interface::text_of;

// Identifiers run from 1 to max_ssid.
constexpr int max_ssid = 50000;
// Bus names fill 18 characters of a slot.
constexpr std::size_t bus_slot = 19;    // 18 characters and a separator
constexpr std::size_t name_slot = 21;   // 20 characters and a separator
constexpr std::size_t max_token = 20;

// SUBSYS: the caller's sets, 1-based by identifier; a set counts as defined
// once created (SETS_mp_SET_IS_VALID). Made at the first definition.
std::vector<SETTYPE>& SUBSYS() {
  // Sized once, at the first call, with an unused slot 0 so that identifiers index it directly.
  static std::vector<SETTYPE> sets;
  if (sets.empty()) sets.resize(max_ssid + 1);
  return sets;
}

// An identifier out of range is false before the table is indexed.
bool defined(int ssid) { return ssid >= 1 && ssid <= max_ssid && SETS_mp_SET_IS_VALID(SUBSYS()[ssid]); }

// One filter's buses: every bus when the filter is off; false after its
// message when a token is refused.
bool filter_buses(int which, const std::string& text, int flag, SETTYPE& out) {
  const std::string tag = "define_SS";
  // Each call starts the filter afresh, sized for the current bus count.
  SETS_mp_INIT_SET(out, NBBUS);
  // An off filter keeps every bus, so it leaves the intersection unchanged.
  if (flag < 1) {
    for (std::int32_t b = 1; b <= NBBUS; ++b) SETS_mp_SET_MEMBER(out, b);
    return true;
  }
  const std::string n = std::to_string(which);
  TOKENIZER t{};
  // Items are split on blanks and tabs; quotes group an item containing blanks.
  TOKENIZE_mp_SET_TOKENIZER(t, " \t", "", "\"'");
  std::int32_t length = 0;
  std::string_view token = TOKENIZE_mp_FIRST_TOKEN(t, text, length);
  // A filter that is on but has no item is an error.
  if (length <= 0) {
    write_msg(tag, "Error with filter " + n);
    return false;
  }
  for (; length >= 0; token = TOKENIZE_mp_NEXT_TOKEN(t, text, length)) {
    // The size is checked before trailing blanks are trimmed.
    if (token.size() > max_token) {
      write_msg(tag, "An item in filter " + n + " has a name bigger than 20");
      return false;
    }
    const std::string item(rtrim(token));
    if (which == 1) {
      double kv = 0.0;
      std::int32_t status = 0;
      // The item is read as a real and matched by exact equality with VNOM: "400" takes the buses
      // whose nominal voltage is exactly 400.0.
      TOKENIZE_mp_STR2DP(item, kv, status);
      if (status != 0 || item.empty()) {
        write_msg(tag, "An item in filter 1 cannot be converted to integer");
        return false;
      }
      for (std::int32_t b = 1; b <= NBBUS; ++b)
        if (VNOM[b] == kv) SETS_mp_SET_MEMBER(out, b);
    } else if (which == 2) {
      const std::int32_t z = searzon(item);
      if (z < 1) {
        write_msg(tag, "The zone in Filter 2 was not found");
        return false;
      }
      // A zone's buses are ZONBUS[ADZONBUS[z]] to ZONBUS[ADZONBUS[z + 1] - 1].
      for (std::int32_t k = ZONES_mp_ADZONBUS[z]; k < ZONES_mp_ADZONBUS[z + 1]; ++k)
        SETS_mp_SET_MEMBER(out, ZONES_mp_ZONBUS[k]);
    } else {
      const std::int32_t b = searn(item);
      if (b == 0) {
        write_msg(tag, "A bus in Filter 3 was not found");
        return false;
      }
      SETS_mp_SET_MEMBER(out, b);
    }
  }
  return true;
}

bool has_bus(const SETTYPE& set, std::int32_t b) { return SETS_mp_SET_HAS_MEMBER(set, b); }

// Writes `name` blank-padded to `width` characters and a blank at slot k of buf.
void put_slot(char* buf, std::size_t slot, std::size_t k, std::string_view name) {
  // The slot is blank-filled first, and the name cut to slot - 1 bytes, so its last byte is always
  // the blank separator.
  char* at = buf + slot * k;
  std::memset(at, ' ', slot);
  std::memcpy(at, name.data(), std::min(name.size(), slot - 1));
}

double transformer_value(std::int32_t k, const std::string& field) {
  // "Currentf" takes the origin end and "Currentt" the extremity.
  if (field == "Currentf" || field == "Currentt") return c_interface::branch_end_current(k, field == "Currentf");
  const double base = branch_power_base(k);
  // a1 to a4 are origin P and Q, then extremity P and Q, per unit of the branch's base.
  const BranchEndValues s = branch_end_values(k, true);
  if (field == "Pf") return s.a1 * base;
  if (field == "Qf") return s.a2 * base;
  if (field == "Pt") return s.a3 * base;
  if (field == "Qt") return s.a4 * base;
  if (field == "Tap") return BRANCH_mp_MAGN[k];
  // An unknown field gives 0 for that transformer.
  return 0.0;
}

}  // namespace

extern "C" {

int define_SS(int ssID, const char* f1, int flag1, const char* f2, int flag2, const char* f3, int flag3) {
  return table_entry(-1, [&] {
    // An identifier out of range returns -1 without a message.
    if (ssID < 1 || ssID > max_ssid) return -1;
    SETTYPE& set = SUBSYS()[ssID];
    // The set is emptied before the filters run, so a filter that fails leaves it with no members.
    SETS_mp_INIT_SET(set, NBBUS);
    SETTYPE filters[3];
    const std::string texts[3] = {text_of(f1), text_of(f2), text_of(f3)};
    const int flags[3] = {flag1, flag2, flag3};
    for (int i = 0; i < 3; ++i)
      if (!filter_buses(i + 1, texts[i], flags[i], filters[i])) return -1;
    SETTYPE both;
    // The set is the buses passing all three filters: "400" in filter 1 with the other two off
    // takes every 400 kV bus.
    SETS_mp_SET_INTERSECTION(filters[0], filters[1], both);
    SETS_mp_SET_INTERSECTION(both, filters[2], set);
    return 0;
  });
}

int get_SS(int ssID, int n, char* buf) {
  // A null buffer is accepted only when n asks for no buses.
  if (buf == nullptr && n > 0) return -1;
  c_interface::clear_text(buf, n > 0 ? 1 : 0);
  return table_entry(-1, [&] {
    if (!defined(ssID)) {
      write_msg("get_SS", "Error with the ssID, either does not exist or not initialized");
      return -1;
    }
    // With n < 1 a defined set returns 0 and nothing is written.
    if (n < 1) return 0;
    // At most n buses: the caller's buffer holds n slots.
    std::size_t written = 0;
    // Buses are listed in index order; past n the rest are left out without error.
    for (std::int32_t b = 1; b <= NBBUS && written < static_cast<std::size_t>(n); ++b)
      if (has_bus(SUBSYS()[ssID], b)) put_slot(buf, bus_slot, written++, BUS_mp_BUSNAME[b].view());
    // Slots are 19 bytes, so buf needs 19 * n bytes; with 3 buses the NUL replaces the separator
    // at byte 56.
    if (written > 0) buf[bus_slot * written - 1] = '\0';
    return 0;
  });
}

int get_transformer_in_SS(int ssID, int endrule, int closedonly, const char* field, int maxn, char* names,
                          double* reals, int* ints, int* count) {
  // A failure leaves no transformer: a zero count and no names.
  if (count != nullptr) *count = 0;
  c_interface::clear_text(names, maxn > 0 ? 1 : 0);
  // The three arrays must exist whenever maxn allows any transformer.
  if (count == nullptr || (maxn > 0 && (names == nullptr || reals == nullptr || ints == nullptr))) return -1;
  return table_entry(-1, [&] {
    const std::string word = c_interface::word_of(field);
    if (!defined(ssID)) {
      write_msg("get_transformer_in_SS", "Error with the ssID, either does not exist or not initialized");
      return -1;
    }
    const bool of_point = word == "Pf" || word == "Qf" || word == "Pt" || word == "Qt" || word == "Currentf" ||
                          word == "Currentt";
    // Only the flow and current fields need the point's values; names, status and tap do not.
    if (of_point && !c_interface::point_values_given("get_transformer_in_SS")) return -1;
    // The arrays not chosen by the field stay zero.
    if (maxn >= 1) {
      std::fill_n(reals, maxn, 0.0);
      std::fill_n(ints, maxn, 0);
    }
    const SETTYPE& set = SUBSYS()[ssID];
    int j = 0;
    for (std::int32_t k = 1; k <= NBBRA; ++k) {
      if (!(BRANCH_mp_BRATYPE[k] == "trfo")) continue;
      // The count of ends in the set is 2 for a transformer inside and 1 for one on the border;
      // endrule 3 takes both.
      const int ends = (has_bus(set, BRANCH_mp_ORIGIN[k]) ? 1 : 0) + (has_bus(set, BRANCH_mp_EXTREM[k]) ? 1 : 0);
      const bool inside = ends == 2 && (endrule == 1 || endrule == 3);
      const bool border = ends == 1 && (endrule == 2 || endrule == 3);
      if (!inside && !border) continue;
      // Closed means the breakers at both ends are closed.
      const bool closed = BRANCH_mp_BRABR_ORIG[k] == 1 && BRANCH_mp_BRABR_EXTR[k] == 1;
      if (closedonly == 1 && !closed) continue;
      // One transformer more than maxn fails the call: the names are cleared and the count stays
      // 0, but reals and ints keep what was already written.
      if (++j > maxn) {
        write_msg("get_transformer_in_SS", "The number of returning values is higher than mxreclen");
        c_interface::clear_text(names, maxn > 0 ? 1 : 0);
        return -1;
      }
      const std::size_t slot = static_cast<std::size_t>(j - 1);
      if (word == "NAME") {
        put_slot(names, name_slot, slot, BRANCH_mp_BRANAME[k].view());
      } else if (word == "From") {
        put_slot(names, name_slot, slot, BUS_mp_BUSNAME[BRANCH_mp_ORIGIN[k]].view());
      } else if (word == "To") {
        put_slot(names, name_slot, slot, BUS_mp_BUSNAME[BRANCH_mp_EXTREM[k]].view());
      } else if (word == "Status") {
        ints[slot] = closed ? 1 : 0;
      } else {
        reals[slot] = transformer_value(k, word);
      }
    }
    // For the name fields the last separator becomes the NUL, as in get_SS.
    if (j > 0 && (word == "NAME" || word == "From" || word == "To")) names[name_slot * j - 1] = '\0';
    *count = j;
    return 0;
  });
}

}  // extern "C"
