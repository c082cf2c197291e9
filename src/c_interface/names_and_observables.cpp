// Counts and names of the components, and the observables and parameters of
// any component by name, read through the model dispatchers so that built-in
// models and models of libraries answer alike.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "c_interface/c_interface.hpp"
#include "components/dctl.hpp"
#include "components/dctl_model.hpp"
#include "components/exc_model.hpp"
#include "components/inj.hpp"
#include "components/inj_model.hpp"
#include "components/model_dispatch.hpp"
#include "components/sync.hpp"
#include "components/tor_model.hpp"
#include "components/twop.hpp"
#include "components/twop_model.hpp"
#include "components/udim.hpp"
#include "core/messages.hpp"
#include "core/search.hpp"
#include "core/simtime.hpp"
#include "events/flows.hpp"
#include "kalmir.h"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/shunt.hpp"
#include "network/voltage.hpp"
#include "run/kalmir.hpp"

namespace {

using c_interface::table_entry;
using c_interface::text_of;
using c_interface::word_of;

// ---- counts and names ---------------------------------------------------------

constexpr std::size_t name_room = 21;  // 20 characters and the NUL

// The count is read under the entry's lock, as the names are.
template <std::size_t W>
int name_of(std::int32_t i, char* buf, const std::int32_t& count, const fchar<W>* names) {
  // A null buffer is refused before the lock is taken, since there would be nowhere to leave even
  // the empty string.
  if (buf == nullptr) return -1;
  // Cleared before the lock is asked for, so that a refusal during a run, or anything thrown
  // inside, still leaves the caller an empty name.
  c_interface::clear_text(buf, name_room);
  return table_entry(-1, [&] {
    // An index outside 1..count returns 1 and leaves the empty string stored above.
    if (i < 1 || i > count) return 1;
    // Trailing blanks are dropped and the name is cut to 20 characters, so buf must hold name_room
    // bytes.
    c_interface::put_text(buf, name_room, names[i].view());
    return 0;
  });
}

// A refused lock gives -1, which no count can be.
int count_of(const std::int32_t& count) {
  return table_entry(-1, [&] { return static_cast<int>(count); });
}

// ---- component kinds ------------------------------------------------------------

enum class Kind { none, syn, exc, tor, inj, twop, dctl };

// The match is exact and case-sensitive on the word without trailing blanks, so "syn" or " SYN"
// gives none.
Kind kind_of(std::string_view word) {
  if (word == "SYN") return Kind::syn;
  if (word == "EXC") return Kind::exc;
  if (word == "TOR") return Kind::tor;
  if (word == "INJ") return Kind::inj;
  if (word == "TWOP") return Kind::twop;
  if (word == "DCTL") return Kind::dctl;
  return Kind::none;
}

// Exciters and torque models belong to a machine and are numbered by it, so all three kinds search
// the machine names. Every search gives 0 for an unknown name, and so does none: callers take 0 as
// not found.
std::int32_t find_component(Kind k, std::string_view name) {
  switch (k) {
    case Kind::syn:
    case Kind::exc:
    case Kind::tor: return searm(name);
    case Kind::inj: return SEARCH_MOD_mp_SEARI(name);
    case Kind::twop: return seart(name);
    case Kind::dctl: return seard(name);
    case Kind::none: break;
  }
  return 0;
}

// The default covers SYN, EXC and TOR, whose index is a machine's.
std::string_view unknown_component(Kind k) {
  switch (k) {
    case Kind::inj: return " unknown injector ";
    case Kind::twop: return " unknown twoport ";
    case Kind::dctl: return " unknown DCTL ";
    default: return " unknown sync machine ";
  }
}

// "t = " F9.4, the text and the name, with the entry's tag.
void report(std::string_view tag, std::string_view text, std::string_view name) {
  // The time stamp comes first, then the text, then the name without its trailing blanks.
  write_msg(tag, c_interface::time_stamp() + std::string(text) + std::string(rtrim(name)));
}

// Injectors sit after the machines in INJBR: with NBSYNC = 5, injector 2 is INJBR[7]. SYN and DCTL
// fall to the default and are never out of service here.
bool in_service(Kind k, std::int32_t u) {
  switch (k) {
    case Kind::exc:
    case Kind::tor: return INJBR[u] == 1;
    case Kind::inj: return INJBR[SYNC_mp_NBSYNC + u] == 1;
    case Kind::twop: return TWOP_mp_TWOPBR[u] == 1;
    default: return true;
  }
}

// ---- observables of the models --------------------------------------------------

// The observable names that the model of component u declares (mode 2).
std::vector<fchar<10>> observable_names(Kind k, std::int32_t u) {
  // The dispatcher reports in n how many names it declares.
  std::int32_t n = 0;
  std::vector<fchar<10>> names;
  switch (k) {
    case Kind::exc: DEF_OBS_EXC_MODEL(u, EXCMODEL[u], n, names); break;
    case Kind::tor: DEF_OBS_TOR_MODEL(u, TORMODEL[u], n, names); break;
    // The injector's bus is looked up with the machine offset, as in in_service.
    case Kind::inj: DEF_OBS_INJ_MODEL(u, INJMODEL[u], INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + u], n, names); break;
    case Kind::twop: {
      TwopEnds ends;
      // The comma only chains the two assignments.
      ends.bus1 = TWOPORIG[u], ends.bus2 = TWOPEXTR[u];
      DEF_OBS_TWOP_MODEL(u, TWOPMODEL[u], ends, n, names);
      break;
    }
    case Kind::dctl: DEF_OBS_DCTL_MODEL(u, DCTLMODEL[u], n, names); break;
    default: break;
  }
  // n is clamped to the names actually filled in: n = 7 with 5 names keeps 5, n = 3 with 5 names
  // keeps 3, and a negative n keeps none.
  names.resize(static_cast<std::size_t>(std::clamp<std::int32_t>(n, 0, static_cast<std::int32_t>(names.size()))));
  return names;
}

// Every observable of component u's model at the last accepted point. The
// buffer holds every value the model may write: all it declared, and never
// fewer than the dispatchers' name capacity.
std::vector<double> observable_values(Kind k, std::int32_t u, std::size_t declared) {
  // With 3 observables declared the buffer still has obsname_capacity slots, so a model writing
  // more values than it named stays inside it.
  std::vector<double> obs(std::max<std::size_t>(declared, obsname_capacity), 0.0);
  const double t = SIMTIME_mp_T_H[3];
  switch (k) {
    case Kind::exc:
    case Kind::tor: {
      const std::int32_t b = INJ_mp_BUS_INJ[u];
      // The -1 makes x 1-based on the machine's block: x[1] is XSYNC_H[3][ADXSYNC[u]], so x[10] is
      // the same value machine_observable reads as Omega.
      double* x = &XSYNC_H[3][ADXSYNC[u] - 1];  // x[j]: state j of the machine's block
      double P = 0.0, Q = 0.0;
      OBSERV_MOD_mp_PQSYNC(u, P, Q);
      const double speed = x[10];
      if (k == Kind::exc) {
        const double V = std::hypot(VOLTAGE_mp_VX_H[b], VOLTAGE_mp_VY_H[b]);
        // The field current is derived from machine states 5 and 3, the field inductance,
        // resistance and resistance ratio of the machine.
        const double ifd = (x[5] - x[3]) / LLF[u] * RF[u] / RF_IBRATIO[u];
        // The exciter sees P and Q on the machine's SNOM and its states from x[11]; the torque
        // model below sees P on PNOM.
        EVAL_OBS_EXC_MODEL(u, EXCMODEL[u], SYNCNAME[u], t, V, P / SNOM[u], Q / SNOM[u], speed, ifd,
                           &SYNC_mp_PRMEXC[ADPRMEXC[u]], &x[11], &ZEXC[ADZEXC[u]], obs.data());
      } else {
        // Torque states follow the exciter's: with NBXEXC[u] = 4 they start at x[15].
        EVAL_OBS_TOR_MODEL(u, TORMODEL[u], SYNCNAME[u], t, P / PNOM[u], speed, &SYNC_mp_PRMTOR[ADPRMTOR[u]],
                           &x[11 + NBXEXC[u]], &ZTOR[ADZTOR[u]], obs.data());
      }
      break;
    }
    case Kind::inj: {
      const std::int32_t b = INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + u];
      EVAL_OBS_INJ_MODEL(u, INJMODEL[u], UDIM_mp_INJNAME[u], t, b, VOLTAGE_mp_VX_H[b], VOLTAGE_mp_VY_H[b],
                         omegacoi(ISLAND_mp_ISL[b]), &UDIM_mp_PRMINJ[UDIM_mp_ADPRMINJ[u]],
                         &XINJ_H[3][UDIM_mp_ADXINJ[u]], &ZINJ[ADZINJ[u]], obs.data(), bus_sbase(b));
      break;
    }
    case Kind::twop: {
      TwopCurrentPos pos;
      // The comma only chains the four assignments.
      pos.iy1 = POSIYORIG[u], pos.ix1 = POSIXORIG[u], pos.iy2 = POSIYEXTR[u], pos.ix2 = POSIXEXTR[u];
      EVAL_OBS_TWOP_MODEL(u, TWOPMODEL[u], TWOP_mp_TWOPNAME[u], t, twop_ends_accepted(u), pos,
                          &TWOP_mp_PRMTWOP[TWOP_mp_ADPRMTWOP[u]], &TWOP_mp_XTWOP_H[3][TWOP_mp_ADXTWOP[u]],
                          &ZTWOP[ADZTWOP[u]], obs.data());
      break;
    }
    case Kind::dctl: EVAL_OBS_DCTL_MODEL(u, DCTLMODEL[u], t, &WDCTL[ADWDCTL[u]], obs.data()); break;
    default: break;
  }
  return obs;
}

// Observable `obs` of the model of component u: false when the model has
// none of that name or the component is out of service.
bool model_observable(Kind k, std::int32_t u, std::string_view obs, double& v) {
  // Out of service gives false before the model is asked for names or values.
  if (!in_service(k, u)) return false;
  const std::vector<fchar<10>> names = observable_names(k, u);
  // The first name equal to obs is taken.
  const auto at = std::find_if(names.begin(), names.end(), [&](const fchar<10>& n) { return n == obs; });
  if (at == names.end()) return false;
  // Every observable is evaluated and the one at the name's position is kept: with names A, B and
  // C, obs "B" takes value 1.
  v = observable_values(k, u, names.size())[static_cast<std::size_t>(at - names.begin())];
  return true;
}

// The machine's own values.
bool machine_observable(std::int32_t m, std::string_view obs, double& v) {
  // P and Q are per unit and scaled by the base of the machine's bus: P = 0.5 with a base of 100
  // gives 50. The machine's service state is not checked.
  double P = 0.0, Q = 0.0;
  OBSERV_MOD_mp_PQSYNC(m, P, Q);
  const double B = bus_sbase(INJ_mp_BUS_INJ[m]);
  if (obs == "P") {
    v = P * B;
  } else if (obs == "Q") {
    v = Q * B;
  } else if (obs == "S") {
    v = std::hypot(P, Q) * B;
  } else if (obs == "Omega") {
    // State 10 of the machine's block, the speed the exciter and torque models are given.
    v = XSYNC_H[3][ADXSYNC[m] + 9];
  } else if (obs == "SNOM") {
    v = SNOM[m] * B;
  } else if (obs == "PNOM") {
    v = PNOM[m] * B;
  } else {
    // Any other word, in any other case, is not a machine observable.
    return false;
  }
  return true;
}

// ---- parameter pools --------------------------------------------------------------

struct Pool {
  // A component's slice of a shared name and value array, read in place.
  const fchar<10>* names = nullptr;
  const double* values = nullptr;
  std::int32_t first = 0, end = 0;  // entries first .. end - 1
};

// Entries u and u + 1 of the address table bound the slice: ADPRMEXC[2] = 8 and ADPRMEXC[3] = 12
// give entries 8 to 11. The default slice is empty, so loops over it do nothing.
Pool pool_of(Kind k, std::int32_t u) {
  switch (k) {
    case Kind::exc: return {PRMNAMEEXC, SYNC_mp_PRMEXC, ADPRMEXC[u], ADPRMEXC[u + 1]};
    case Kind::tor: return {PRMNAMETOR, SYNC_mp_PRMTOR, ADPRMTOR[u], ADPRMTOR[u + 1]};
    case Kind::inj: return {PRMNAMEINJ, UDIM_mp_PRMINJ, UDIM_mp_ADPRMINJ[u], UDIM_mp_ADPRMINJ[u + 1]};
    case Kind::twop: return {PRMNAMETWOP, TWOP_mp_PRMTWOP, TWOP_mp_ADPRMTWOP[u], TWOP_mp_ADPRMTWOP[u + 1]};
    case Kind::dctl: return {WNAMEDCTL, WDCTL, ADWDCTL[u], ADWDCTL[u + 1]};
    default: return {};
  }
}

// The largest parameter count, kept until the data are read again.
std::int32_t mxprm = 0;
// The data_generation() at which mxprm was computed; a new one clears the cache.
std::uint64_t mxprm_generation = 0;

}  // namespace

// i is checked before the tables are indexed; an index out of range reports the unknown name as a
// missing observable does.
int C_INTERFACE_MOD_mp_GET_NAMED_OBS_INJ(std::int32_t i, std::string_view name, double& v, bool divide,
                                         bool scale) {
  double value = 0.0;
  if (i < 1 || i > UDIM_mp_NBINJ || !model_observable(Kind::inj, i, rtrim(name), value)) {
    report("get_named_obs", " unknown observable name ", name);
    return 1;
  }
  const std::int32_t b = INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + i];
  const double vx = VOLTAGE_mp_VX_H[b], vy = VOLTAGE_mp_VY_H[b];
  // Division by the squared magnitude: vx = 0.6 and vy = 0.8 divide by 1.0. Dividing comes before
  // scaling.
  if (divide) value /= vx * vx + vy * vy;
  if (scale) value *= bus_sbase(b);
  v = value;
  return 0;
}

extern "C" {

// Each count returns -1 when the lock is refused.
int get_nbbus(void) { return count_of(NBBUS); }
int get_nbsync(void) { return count_of(SYNC_mp_NBSYNC); }
int get_nbinj(void) { return count_of(UDIM_mp_NBINJ); }
int get_nbdctl(void) { return count_of(NBDCTL); }
int get_nbbra(void) { return count_of(NBBRA); }
int get_nbtwop(void) { return count_of(NBTWOP); }
int get_nbshunt(void) { return count_of(NBSHUNT); }
int get_nbload(void) { return count_of(NBLOAD); }

// Each buffer must hold name_room bytes: 20 characters and the NUL.
int get_bus_name(int i, char* buf) { return name_of(i, buf, NBBUS, BUS_mp_BUSNAME); }
int get_sync_name(int i, char* buf) { return name_of(i, buf, SYNC_mp_NBSYNC, SYNCNAME); }
int get_inj_name(int i, char* buf) { return name_of(i, buf, UDIM_mp_NBINJ, UDIM_mp_INJNAME); }
int get_dctl_name(int i, char* buf) { return name_of(i, buf, NBDCTL, DCTLNAME); }
int get_branch_name(int i, char* buf) { return name_of(i, buf, NBBRA, BRANCH_mp_BRANAME); }
int get_twop_name(int i, char* buf) { return name_of(i, buf, NBTWOP, TWOP_mp_TWOPNAME); }
int get_shunt_name(int i, char* buf) { return name_of(i, buf, NBSHUNT, SHUNT_mp_SHUNAME); }
int get_load_name(int i, char* buf) { return name_of(i, buf, NBLOAD, LOADNAME); }

// A null v is refused before the lock; v is written only on success.
int get_named_obs(const char* type, const char* name, const char* obs, double* v) {
  if (v == nullptr) return -1;
  return table_entry(-1, [&] {
    constexpr const char* tag = "get_named_obs";
    const Kind k = kind_of(word_of(type));
    // An unknown type returns 1 without a message.
    if (k == Kind::none) return 1;
    const std::string component = word_of(name), word = word_of(obs);
    const std::int32_t u = find_component(k, component);
    // An unknown component is reported before the point's values are checked.
    if (u == 0) {
      report(tag, unknown_component(k), component);
      return 1;
    }
    if (!c_interface::point_values_given(tag)) return 1;
    double value = 0.0;
    // SYN reads the machine's own values without a service check; the other kinds go through their
    // model's observables.
    const bool found = k == Kind::syn ? machine_observable(u, word, value) : model_observable(k, u, word, value);
    if (!found) {
      report(tag, " unknown observable name ", word);
      return 1;
    }
    *v = value;
    return 0;
  });
}

// Machines have no pool of their own, so SYN is refused along with unknown types.
int get_named_prm(const char* type, const char* name, const char* prm, double* v) {
  if (v == nullptr) return -1;
  return table_entry(-1, [&] {
    const Kind k = kind_of(word_of(type));
    if (k == Kind::none || k == Kind::syn) return 1;
    const std::string component = word_of(name), word = word_of(prm);
    const std::int32_t u = find_component(k, component);
    if (u == 0) {
      report("get_named_prm", " " + std::string(unknown_component(k)), component);
      return 1;
    }
    // Models set some of their parameters as they are initialised.
    if (!c_interface::point_values_given("get_named_prm")) return 1;
    const Pool p = pool_of(k, u);
    for (std::int32_t e = p.first; e < p.end; ++e) {
      if (p.names[e] == word) {
        *v = p.values[e];
        return 0;
      }
    }
    // An unknown parameter name returns 1 without a message.
    return 1;
  });
}

// The cache is kept only while nonzero, so with no parameters at all the largest count is computed
// again at each call.
int get_mxprm(void) {
  return table_entry(-1, [] {
    if (mxprm_generation != data_generation()) {
      mxprm = 0;
      mxprm_generation = data_generation();
    }
    if (mxprm == 0) {
      std::int32_t most = 0;
      // Exciter and torque slices count alike; DCTL pools are not looked at.
      for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m)
        most = std::max({most, ADPRMEXC[m + 1] - ADPRMEXC[m], ADPRMTOR[m + 1] - ADPRMTOR[m]});
      for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i)
        most = std::max(most, UDIM_mp_ADPRMINJ[i + 1] - UDIM_mp_ADPRMINJ[i]);
      for (std::int32_t tp = 1; tp <= NBTWOP; ++tp)
        most = std::max(most, TWOP_mp_ADPRMTWOP[tp + 1] - TWOP_mp_ADPRMTWOP[tp]);
      mxprm = most;
    }
    return static_cast<int>(mxprm);
  });
}

// A null buffer is accepted only when n asks for no names.
int get_comp_prm_names(const char* type, const char* name, int n, char* buf) {
  if (buf == nullptr && n > 0) return -1;
  c_interface::clear_text(buf, n > 0 ? 1 : 0);
  return table_entry(-1, [&] {
    constexpr std::size_t slot = 11;  // a name and its separator
    const Kind k = kind_of(word_of(type));
    // SYN and unknown types give 0 with the empty string, where get_named_prm gives 1.
    if (k == Kind::none || k == Kind::syn) return 0;
    const std::string component = word_of(name);
    const std::int32_t u = find_component(k, component);
    if (u == 0) {
      report("get_comp_prm_names", " " + std::string(unknown_component(k)), component);
      return 1;
    }
    // At most n names: the caller's buffer holds n slots.
    const Pool p = pool_of(k, u);
    std::size_t written = 0;
    // Blank names are skipped and do not use up one of the n slots.
    for (std::int32_t e = p.first; e < p.end && written < static_cast<std::size_t>(std::max(n, 0)); ++e) {
      if (p.names[e].is_blank()) continue;
      // Each slot holds 10 characters and a blank, so the buffer needs 11 * n bytes.
      char* at = buf + slot * written;
      std::copy_n(p.names[e].c, 10, at);
      at[10] = ' ';
      ++written;
    }
    // The last separator becomes the NUL: with two names, bytes 0-9 and 11-20 hold them and
    // buf[21] is the NUL.
    if (written > 0) buf[slot * written - 1] = '\0';
    return 0;
  });
}

}  // extern "C"
