#include "events/chgprm.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "components/dctl.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "network/net_topo.hpp"

std::int32_t NBCHGPRM = 0;
std::vector<fchar<1>> CHGPRM_TYPE(1, make_fchar<1>(""));
std::vector<std::int32_t> CHGPRM_IPRM(1, 0);
std::vector<double> CHGPRM_T0(1, 0.0);
std::vector<double> CHGPRM_T1(1, 0.0);
std::vector<double> CHGPRM_V0(1, 0.0);
std::vector<double> CHGPRM_V1(1, 0.0);
std::vector<logical> CHGPRM_DONE(1, 0);

namespace {

template <typename T>
void reset_column(std::vector<T>& v, const T& blank) {
  v.assign(1, blank);
  v.shrink_to_fit();
}

// The unit words a kind understands. A unit field is recognised by the marks
// it contains; the word itself must then be one the kind converts, so that a
// value in a unit the kind does not know is refused instead of being taken
// as per unit.
enum class Unit { pu, power, percent, setp, setp_percent, setp_power };

struct RampKind {
  std::string_view word;
  char letter;
  std::string_view marks[4];
  std::string_view unknown_unit;  // message when the unit's name is not found
};

constexpr RampKind kinds[] = {
    {"EXC", 'e', {"MVAR", "%", "SETP"}, "unknown sync machine"},
    {"TOR", 't', {"MW", "%", "SETP"}, "unknown sync machine"},
    {"INJ", 'i', {"MW", "MVAR", "%", "SETP"}, "unknown injector"},
    {"TWOP", 'p', {"MW", "MVAR", "%", "SETP"}, "unknown two-port injector"},
    {"DCTL", 'd', {"MW", "MVAR", "%"}, "unknown discrete controller"},
};

const RampKind* find_kind(std::string_view word) {
  for (const RampKind& k : kinds)
    if (k.word == word) return &k;
  return nullptr;
}

bool has_unit_mark(const RampKind& k, std::string_view field) {
  for (std::string_view m : k.marks)
    if (!m.empty() && field.find(m) != std::string_view::npos) return true;
  return false;
}

std::optional<Unit> parse_unit(char letter, std::string_view u) {
  const bool exc = letter == 'e';
  if (u == "%") return Unit::percent;
  if (exc && u == "SETP%") return Unit::setp_percent;
  if (exc && u == "SETPMVAR") return Unit::setp_power;
  if (letter != 'd' && u == "SETP") return Unit::setp;
  if (letter != 'e' && u == "MW") return Unit::power;
  if (letter != 't' && u.starts_with("MVAR")) return Unit::power;
  return std::nullopt;
}

// Position of `name` among the names of one unit's slice ad[u] .. ad[u+1]-1.
// Position of working variable `name` of controller u, 0 when not found.
std::int32_t find_dctl_variable(std::int32_t u, std::string_view name) {
  for (std::int32_t k = ADWDCTL[u]; k < ADWDCTL[u + 1]; ++k)
    if (WNAMEDCTL[k] == name) return k;
  return 0;
}

// What an event's unit names: where its value lives, which buses carry it
// and the base power of its power units.
struct RampTarget {
  std::int32_t iprm = 0;
  double v0 = 0.0;
  double base = 1.0;
};

double* pool(char letter) {
  switch (letter) {
    case 'e': return SYNC_mp_PRMEXC;
    case 't': return SYNC_mp_PRMTOR;
    case 'i': return UDIM_mp_PRMINJ;
    case 'p': return TWOP_mp_PRMTWOP;
    default: return WDCTL;
  }
}

void flag_bus(std::span<logical> busjacupd, std::int32_t bus) {
  if (bus >= 1 && static_cast<std::size_t>(bus) < busjacupd.size()) busjacupd[bus] = 1;
}

// Finds the unit and the parameter; raises BUSJACUPD at the unit's buses.
std::optional<EventFailure> locate(const RampKind& kind, std::string_view name, std::string_view prm,
                                   std::span<logical> busjacupd, RampTarget& r) {
  const std::string mistake(kMistake);
  std::int32_t u = 0;
  switch (kind.letter) {
    case 'e':
    case 't': {
      u = searm(name);
      if (u == 0) break;
      const std::int32_t bus = INJ_mp_BUS_INJ[u];
      flag_bus(busjacupd, bus);
      const bool exc = kind.letter == 'e';
      r.base = (exc ? SNOM[u] : PNOM[u]) * bus_base(bus);
      r.iprm = exc ? sear_prm_exc(u, prm) : sear_prm_tor(u, prm);
      break;
    }
    case 'i': {
      u = SEARCH_MOD_mp_SEARI(name);
      if (u == 0) break;
      const std::int32_t bus = INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + u];
      flag_bus(busjacupd, bus);
      r.base = bus_base(bus);
      r.iprm = std::max(sear_prm_inj(u, prm), 0);
      break;
    }
    case 'p':
      u = seart(name);
      if (u == 0) break;
      flag_bus(busjacupd, TWOPORIG[u]);
      flag_bus(busjacupd, TWOPEXTR[u]);
      r.base = bus_base(TWOPORIG[u]);
      r.iprm = sear_prm_twop(u, prm);
      break;
    default:
      u = seard(name);
      if (u == 0) break;
      r.base = SBASE;
      r.iprm = find_dctl_variable(u, prm);
      break;
  }
  if (u == 0) return EventFailure{mistake + std::string(kind.unknown_unit)};
  // A blank name would find the unnamed entries of a pool.
  if (r.iprm == 0 || is_blank(prm)) return EventFailure{mistake + "unknown parameter"};
  r.v0 = pool(kind.letter)[r.iprm];
  return std::nullopt;
}

// Ramp i's value at tau on its way from V0 at T0 to V1 at T1.
double ramp_at(std::int32_t i, double tau) {
  return CHGPRM_V0[i] + (tau - CHGPRM_T0[i]) * (CHGPRM_V1[i] - CHGPRM_V0[i]) / (CHGPRM_T1[i] - CHGPRM_T0[i]);
}

// Gives ramp i's parameter the value v, and tells `also`.
void set_ramp(std::int32_t i, double v, RampSink also) {
  const char letter = CHGPRM_TYPE[i].c[0];
  pool(letter)[CHGPRM_IPRM[i]] = v;
  if (also != nullptr) also(letter, CHGPRM_IPRM[i], v);
}

}  // namespace

void CHGPRM_mp_RESET() {
  NBCHGPRM = 0;
  reset_column(CHGPRM_TYPE, make_fchar<1>(""));
  reset_column(CHGPRM_IPRM, 0);
  reset_column(CHGPRM_T0, 0.0);
  reset_column(CHGPRM_T1, 0.0);
  reset_column(CHGPRM_V0, 0.0);
  reset_column(CHGPRM_V1, 0.0);
  reset_column(CHGPRM_DONE, 0);
}

std::optional<EventFailure> CHGPRM_mp_ADD_RAMP(const EventFields& f, double t, std::span<logical> BUSJACUPD) {
  const RampKind* kind = find_kind(f.text(2));
  if (kind == nullptr) return EventFailure{std::string(kBadField)};

  // CHGPRM kind name parameter value [unit] duration: the sixth field is a
  // unit when it holds one of the kind's marks.
  if (!f.has(6)) return EventFailure{std::string(kMissingFields)};
  const bool with_unit = has_unit_mark(*kind, f.text(6));
  const std::size_t duration_field = with_unit ? 7 : 6;
  if (!f.has(duration_field)) return EventFailure{std::string(kMissingFields)};
  double value = 0.0;
  double duration = 0.0;
  if (!f.real(5, value) || !f.real(duration_field, duration)) return EventFailure{std::string(kBadField)};
  Unit unit = Unit::pu;
  if (with_unit) {
    const auto u = parse_unit(kind->letter, rtrim(f.word(6, 8)));
    if (!u) return EventFailure{std::string(kBadField)};
    unit = *u;
  }

  if (NBCHGPRM >= mxchgprm)
    return EventFailure{"Not enouch space to store the change in parameters: increase mxchgprm", false};

  RampTarget r;
  if (auto failure = locate(*kind, f.text(3), f.text(4), BUSJACUPD, r)) return failure;

  if (unit == Unit::power || unit == Unit::setp_power) value /= r.base;
  if (unit == Unit::percent || unit == Unit::setp_percent) value = value * r.v0 / 100.0;
  if (unit == Unit::setp || unit == Unit::setp_percent || unit == Unit::setp_power) value -= r.v0;
  if (duration < 0.0) return EventFailure{std::string(kMistake) + "negative duration not allowed"};

  ++NBCHGPRM;
  CHGPRM_TYPE.push_back(make_fchar<1>(std::string_view(&kind->letter, 1)));
  CHGPRM_IPRM.push_back(r.iprm);
  CHGPRM_T0.push_back(t);
  CHGPRM_T1.push_back(t + duration);
  CHGPRM_V0.push_back(r.v0);
  CHGPRM_V1.push_back(r.v0 + value);
  CHGPRM_DONE.push_back(0);
  return std::nullopt;
}

void CHGPRM_mp_EVALUATE(double tau, RampSink also) {
  for (std::int32_t i = 1; i <= NBCHGPRM; ++i) {
    if (CHGPRM_DONE[i]) continue;
    const bool done = time_reached(tau, CHGPRM_T1[i]);
    if (done) CHGPRM_DONE[i] = 1;
    set_ramp(i, done ? CHGPRM_V1[i] : ramp_at(i, tau), also);
  }
}

void CHGPRM_mp_REWIND(double tau, RampSink also) {
  for (std::int32_t i = 1; i <= NBCHGPRM; ++i) {
    if (time_reached(tau, CHGPRM_T1[i])) continue;
    CHGPRM_DONE[i] = 0;
    set_ramp(i, tau <= CHGPRM_T0[i] ? CHGPRM_V0[i] : ramp_at(i, tau), also);
  }
}

void UPDATE_PRM(double tau) { CHGPRM_mp_EVALUATE(tau, nullptr); }
