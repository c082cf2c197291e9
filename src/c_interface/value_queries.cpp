// Values of one bus, branch, machine or injector at the last accepted point:
// the accepted voltages and column 3 of the state histories, never the
// working values of an unfinished step.
#include <cmath>
#include <string>

#include "c_interface/c_interface.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "core/messages.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "events/flows.hpp"
#include "kalmir.h"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/voltage.hpp"
#include "run/kalmir.hpp"

namespace {

using c_interface::table_entry;
using c_interface::text_of;
using c_interface::word_of;

// Answers the C entry points' queries for bus voltages, branch flows and currents, breaker status,
// transformer angle, machine powers and injector values, each found by name. Every entry point
// returns -1 for a null result pointer before any lookup. It then runs its body through
// table_entry with -1 as the fallback and resolves the name with a search routine where 0 means
// not found. It returns 0 on success and a positive code otherwise. Values taken from the
// operating point are guarded by point_values_given, and voltages are read as rectangular parts
// from VOLTAGE_mp_VX_H and VOLTAGE_mp_VY_H.
double magnitude(std::int32_t b) { return std::hypot(VOLTAGE_mp_VX_H[b], VOLTAGE_mp_VY_H[b]); }
// atan2 gives radians in (-pi, pi]; for example vx = 0, vy = 1 gives pi/2.
double angle(std::int32_t b) { return std::atan2(VOLTAGE_mp_VY_H[b], VOLTAGE_mp_VX_H[b]); }

// A bus value by name: 1 and v := 0 for an unknown bus, or where the
// network read last has no values.
template <class Value>
int bus_value(const char* entry, const char* bus, double* v, Value value) {
  // A null v returns -1 before table_entry, so nothing is looked up and no message is written.
  if (v == nullptr) return -1;
  return table_entry(-1, [&] {
    const std::int32_t b = searn(text_of(bus));
    // The bus is tested first, so point_values_given, and its message, is reached only for a known
    // bus.
    if (b == 0 || !c_interface::point_values_given(entry)) {
      *v = 0.0;
      return 1;
    }
    *v = value(b);
    return 0;
  });
}

// The four values of a branch by name: 1, results untouched, for an unknown
// one, or where the network read last has no values.
int branch_values(const char* entry, const char* branch, bool power, double* a1, double* a2, double* a3,
                  double* a4) {
  // Any one null pointer returns -1 and none of the four results is written.
  if (a1 == nullptr || a2 == nullptr || a3 == nullptr || a4 == nullptr) return -1;
  return table_entry(-1, [&] {
    const std::int32_t k = searb(text_of(branch));
    // Unlike bus_value, the results keep their old contents when 1 is returned.
    if (k == 0 || !c_interface::point_values_given(entry)) return 1;
    // With power true the ends' powers are read, otherwise their currents. a1 to a4 go out in the
    // callers' order, p1, q1, p2, q2 or ix1, iy1, ix2, iy2, with a1, a2 at the origin end as in
    // branch_end_current.
    const BranchEndValues f = branch_end_values(k, power);
    *a1 = f.a1, *a2 = f.a2, *a3 = f.a3, *a4 = f.a4;
    return 0;
  });
}

// A branch counts as closed only when both end breakers hold exactly 1; any other value at either
// end gives 0.
bool both_breakers_closed(std::int32_t k) { return BRANCH_mp_BRABR_ORIG[k] == 1 && BRANCH_mp_BRABR_EXTR[k] == 1; }

}  // namespace

// Returns true without a message when the point is ready; otherwise it writes a message under the
// caller's entry name, and each caller maps false to its own code.
bool c_interface::point_values_given(const char* entry) {
  if (network_point_ready()) return true;
  write_msg(entry, "the network read last has no values: its start failed before it was initialised");
  return false;
}

// Takes the per-unit current magnitude at one end, scales it by the branch power base and divides
// by sqrt(3) times that end bus's VNOM: 0.5 × 100 / (1.7320508 × 400) ≈ 0.0722.
double c_interface::branch_end_current(std::int32_t k, bool origin) {
  constexpr double sqrt3 = 1.7320508075688772;
  const BranchEndValues c = branch_end_values(k, false);
  const double i = origin ? std::hypot(c.a1, c.a2) : std::hypot(c.a3, c.a4);
  return i * branch_power_base(k) / (sqrt3 * VNOM[origin ? BRANCH_mp_ORIGIN[k] : BRANCH_mp_EXTREM[k]]);
}

extern "C" {

int get_volt_mag(const char* bus, double* v) { return bus_value("get_volt_mag", bus, v, magnitude); }

int get_volt_pha(const char* bus, double* v) { return bus_value("get_volt_pha", bus, v, angle); }

int get_line_pow(const char* branch, double* p1, double* q1, double* p2, double* q2) {
  return branch_values("get_line_pow", branch, true, p1, q1, p2, q2);
}

int get_line_cur(const char* branch, double* ix1, double* iy1, double* ix2, double* iy2) {
  return branch_values("get_line_cur", branch, false, ix1, iy1, ix2, iy2);
}

// Without point values, BASE still answers. An unknown field word gives 2 whether or not values
// exist, since only the four point fields are guarded. KV is the per-unit magnitude times VNOM:
// 1.02 × 225 = 229.5.
int get_bus_data(const char* bus, const char* field, double* v) {
  if (v == nullptr) return -1;
  return table_entry(-1, [&] {
    const std::int32_t b = searn(text_of(bus));
    if (b == 0) {
      *v = 0.0;
      return 1;
    }
    const std::string f = word_of(field);
    if (f == "BASE") {
      *v = VNOM[b];
    } else if ((f == "PU" || f == "KV" || f == "ANGLE" || f == "ANGLED") &&
               !c_interface::point_values_given("get_bus_data")) {
      *v = 0.0;
      // Like an unknown bus, missing point values give 1 with v set to 0.
      return 1;
    } else if (f == "PU") {
      *v = magnitude(b);
    } else if (f == "KV") {
      *v = magnitude(b) * VNOM[b];
    } else if (f == "ANGLE") {
      *v = angle(b);
    } else if (f == "ANGLED") {
      *v = angle(b) * DEGRAD;
    } else {
      return 2;
    }
    return 0;
  });
}

// Branches of type trfo give 1 as if unknown; get_xfo_real_data serves them. Every value here is
// at the origin end.
int get_branch_real_data(const char* branch, const char* field, double* v) {
  if (v == nullptr) return -1;
  return table_entry(-1, [&] {
    const std::int32_t k = searb(text_of(branch));
    if (k == 0 || BRANCH_mp_BRATYPE[k] == "trfo") return 1;
    const std::string f = word_of(field);
    const double base = branch_power_base(k);
    // Only these five fields need point values; another word skips the guard and gives 5. MVA is
    // hypot(P, Q) × base: 0.3 and 0.4 with base 100 give 50. PUCUR stays per unit.
    const bool of_point = f == "P" || f == "Q" || f == "MVA" || f == "AMPS" || f == "PUCUR";
    if (of_point && !c_interface::point_values_given("get_branch_real_data")) return 1;
    if (f == "P" || f == "Q" || f == "MVA") {
      const BranchEndValues s = branch_end_values(k, true);
      *v = (f == "P" ? s.a1 : f == "Q" ? s.a2 : std::hypot(s.a1, s.a2)) * base;
    } else if (f == "AMPS") {
      *v = c_interface::branch_end_current(k, true);
    } else if (f == "PUCUR") {
      const BranchEndValues c = branch_end_values(k, false);
      *v = std::hypot(c.a1, c.a2);
    } else {
      return 5;
    }
    return 0;
  });
}

// The codes differ from the other entries: 2 for an unknown branch, 3 for a field other than
// STATUS. No point-value guard applies.
int get_branch_int_data(const char* branch, const char* field, int* v) {
  if (v == nullptr) return -1;
  return table_entry(-1, [&] {
    const std::int32_t k = searb(text_of(branch));
    if (k == 0) return 2;
    if (word_of(field) != "STATUS") return 3;
    *v = both_breakers_closed(k) ? 1 : 0;
    return 0;
  });
}

int get_xfo_real_data(const char* transformer, const char* field, double* v) {
  if (v == nullptr) return -1;
  return table_entry(-1, [&] {
    const std::int32_t k = searb(text_of(transformer));
    // A branch that is not of type trfo gives 1; the angle is BRAPHASE converted by DEGRAD.
    if (k == 0 || !(BRANCH_mp_BRATYPE[k] == "trfo")) return 1;
    if (word_of(field) != "ANGLE") return 5;
    *v = BRAPHASE[k] * DEGRAD;
    return 0;
  });
}

// Status is 1 only when INJBR holds exactly 1; no point-value guard applies.
int get_sync_int_data(const char* machine, const char* field, int* v) {
  if (v == nullptr) return -1;
  return table_entry(-1, [&] {
    const std::int32_t m = searm(text_of(machine));
    if (m == 0) return 2;
    if (word_of(field) != "STATUS") return 5;
    *v = INJBR[m] == 1 ? 1 : 0;
    return 0;
  });
}

int get_sync_real_data(const char* machine, const char* field, double* v) {
  if (v == nullptr) return -1;
  return table_entry(-1, [&] {
    const std::int32_t m = searm(text_of(machine));
    if (m == 0) return 1;
    const std::string f = word_of(field);
    if ((f == "P" || f == "Q" || f == "MVA") && !c_interface::point_values_given("get_sync_real_data")) return 1;
    // SNOM and the powers are per unit of the base of the machine bus's
    // network system: MVA, MW and Mvar are those values times that base.
    const double base = bus_sbase(INJ_mp_BUS_INJ[m]);
    double P = 0.0, Q = 0.0;
    // PQSYNC runs before the field is tested, so it is called for MBASE and for unknown words too;
    // MBASE needs no point values.
    OBSERV_MOD_mp_PQSYNC(m, P, Q);
    if (f == "MBASE") {
      *v = SNOM[m] * base;
    } else if (f == "P") {
      *v = P * base;
    } else if (f == "Q") {
      *v = Q * base;
    } else if (f == "MVA") {
      *v = std::hypot(P, Q) * base;
    } else {
      return 5;
    }
    return 0;
  });
}

// The two words are joined before comparing, so only a pair whose concatenation is exactly
// TOTALACT is accepted. v must hold two elements, P then Q. The field is checked before the point
// values, and missing point values return 2, the same code as an unknown injector.
int get_load_cplx_data(const char* injector, const char* word1, const char* word2, double* v) {
  if (v == nullptr) return -1;
  return table_entry(-1, [&] {
    const std::int32_t i = SEARCH_MOD_mp_SEARI(text_of(injector));
    if (i == 0) return 2;
    const std::string words = word_of(word1) + word_of(word2);
    if (words != "TOTALACT") return 5;
    if (!c_interface::point_values_given("get_load_cplx_data")) return 2;
    // Each element is left alone when the model has no such observable.
    C_INTERFACE_MOD_mp_GET_NAMED_OBS_INJ(i, "P", v[0], true, true);
    C_INTERFACE_MOD_mp_GET_NAMED_OBS_INJ(i, "Q", v[1], true, true);
    return 0;
  });
}

}  // extern "C"
