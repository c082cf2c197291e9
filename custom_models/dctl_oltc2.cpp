// Tap changer OLTC2 with a pickup timer and a subsequent-signal lockout
// timer, on the voltage of its controlled bus optionally compensated for
// the drop of the transformer current over R + jX:
//
//   Vc = |V_b + (R + jX) I|,  I the transformer's current at its end at b
//
// Leaving the band starts the pickup timer; when it runs out the ratio
// moves one step and the lockout timer separates the following steps. A
// step arms the response in the other direction; a step refused at a limit
// disarms the response in its own direction. The reports are headed by the
// model word (OLTC2, or OLTC2A when the report option is 0), the circuit
// and the end buses of the transformer.
//
// Working variables (21; 1 when disabled at definition):
//   1 branch (0: disabled), 2 bus, 3 direction +-1 (0: ratio locked),
//   4 rmin, 5 rmax (pu), 6 tap step, 7 DB (named), 8 Vsetpt (named),
//   9 pickup time, 10 lockout time, 11 timer start, 12 timer delay,
//   13 state +1 low, -1 high, 0 in the band, 14 connection sub-network,
//   15 low response armed, 16 high response armed, 17 R, 18 X,
//   19 report option (0: OLTC2A; 1: timer reports too), 20 scale of the
//   reported ratios, 21 unused.
#include <cmath>
#include <string>
#include <vector>

#include "components/builtin_controllers.hpp"
#include "components/dctl.hpp"
#include "components/dctl_common.hpp"
#include "core/fformat.hpp"
#include "core/search.hpp"
#include "events/flows.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/voltage.hpp"

namespace {

using dctl::W;

enum Slot {
  branch = dctl::tap_branch,
  bus = dctl::tap_bus,
  direction = dctl::tap_direction,
  rmin = dctl::tap_rmin,
  rmax = dctl::tap_rmax,
  tap_step = dctl::tap_step,
  half_band = dctl::tap_half_band,
  vsetpt,
  pickup,
  lockout,
  timer_start,
  timer_delay,
  state,
  subnet,
  low_armed,
  high_armed,
  R,
  X,
  report_option,
  ratio_scale,
};

constexpr const char* tag_routine = "def_eq_dctl_oltc2: ";

std::string word(W w) { return w(report_option) == 0.0 ? "OLTC2A" : "OLTC2"; }
bool timer_reports(W w) { return w(report_option) == 1.0; }

// The two characters after the first "#" of the branch name, or its first two.
std::string circuit(std::int32_t k) {
  const std::string_view n = BRANCH_mp_BRANAME[k].view();
  const std::size_t hash = n.find('#');
  const std::string_view c = hash == std::string_view::npos ? n.substr(0, 2) : n.substr(hash + 1, 2);
  return fpad(c, 2);
}

// The first seven characters of bus b's name, as written at definition
// (left-aligned) or at run time (trailing blanks moved to the front).
std::string bus7(std::int32_t b) { return ff::A(BUS_mp_BUSNAME[b].view(), 7); }
std::string bus7_right(std::int32_t b) { return ff::A(rtrim(BUS_mp_BUSNAME[b].view().substr(0, 7)), 7); }

std::string definition_header(W w, std::int32_t k) {
  return " " + word(w) + " CKT " + circuit(k) + " FROM " + bus7(BRANCH_mp_ORIGIN[k]) + " [ ] TO " +
         bus7(BRANCH_mp_EXTREM[k]) + " [ ]";
}

// The first line of every run-time report.
std::string write_header_msg(W w, std::int32_t k, double t) {
  return " " + word(w) + " CKT " + circuit(k) + " FROM " + bus7_right(BRANCH_mp_ORIGIN[k]) + " [" + ff::X(12) +
         "] TO " + bus7_right(BRANCH_mp_EXTREM[k]) + " [" + ff::X(12) + "]" + " AT TIME=" + ff::F(t, 8, 3);
}

void report(const std::vector<std::string>& lines) {
  dctl::trace(dctl::Trace::disc, dctl::Via::message, lines);
  dctl::trace(dctl::Trace::cont, dctl::Via::message, lines);
}

// A definition report that disables the controller.
void disable(W w, std::int32_t& NBW, const std::string& first, const std::string& second) {
  dctl::message_only(first);
  dctl::message_only(second);
  w(branch) = 0.0;
  NBW = 1;
}

// Vc at bus b from the given voltages and the transformer's end currents
// (form false of the branch-flow routines).
double compensated(W w, double vx, double vy, double a1, double a2, double a3, double a4) {
  const std::int32_t k = dctl::index_of(w(branch)), b = dctl::index_of(w(bus));
  const bool at_origin = b == BRANCH_mp_ORIGIN[k];
  const double ix = at_origin ? a1 : a3, iy = at_origin ? a2 : a4;
  return std::hypot(vx + w(R) * ix - w(X) * iy, vy + w(R) * iy + w(X) * ix);
}

bool compensates(W w) { return w(R) != 0.0 || w(X) != 0.0; }

}  // namespace

void DEF_EQ_DCTL_OLTC2(std::int32_t, const fchar<20>& name, std::span<const fchar<20>> fields, double* wp,
                       std::int32_t& NBW, char* WNAME) {
  const W w{wp};
  const dctl::RecordFields f(fields);
  const std::string tag = tag_routine + name.str();
  if (f.count() != 14)
    return dctl::stop_request(tag, "OLTC2/OLTC2A " + name.str() + " does not have 14 fields" + ff::I(f.count(), 4));
  std::int32_t bad = f.reals(3, 10, w, 3);
  if (bad == 0) bad = f.reals(11, 14, w, R);
  if (bad != 0) return dctl::stop_request(tag, "OLTC2/OLTC2A " + name.str() + dctl::not_a_number(bad, f[bad]));

  const std::int32_t k = searb(f[1].trim());
  if (k == 0) return disable(w, NBW, word(w) + " : " + name.str(), ff::X(5) + "BRANCH NOT FOUND " + f[1].str());
  const std::string header = definition_header(w, k);
  if (!(BRANCH_mp_BRATYPE[k] == "trfo")) return disable(w, NBW, header, ff::X(5) + "BRANCH IS NOT A TRANSFORMER");
  const std::int32_t b = searn(f[2].trim());
  if (b == 0) return disable(w, NBW, header, ff::X(5) + "NO CONTROLLED BUS SPECIFIED");
  w(bus) = b;
  if (w(direction) != 0.0) {
    w(direction) = w(direction) < 0.0 ? -1.0 : 1.0;
  } else if (timer_reports(w)) {
    dctl::message_only(header);
    dctl::message_only(ff::X(5) + "TAP RATIO IS LOCKED");
  }
  const std::string head = word(w) + " " + ff::A(name.view(), 20);
  if (w(rmin) >= w(rmax)) return dctl::stop_request(tag, head + " has minimum ratio larger or equal to maximum ratio");
  w(rmin) /= 100.0;
  w(rmax) /= 100.0;
  if (w(tap_step) < 2.0) return disable(w, NBW, header, ff::X(5) + "NUMBER OF TAP POSITIONS IS LESS THAN TWO");
  w(tap_step) = (w(rmax) - w(rmin)) / (w(tap_step) - 1.0);
  if (w(half_band) < 0.0) return dctl::stop_request(tag, head + " has negative half deadband");
  w(branch) = k;
  NBW = 21;
  dctl::name_slots(WNAME, {{half_band, "DB"}, {vsetpt, "Vsetpt"}});
  w(subnet) = dctl::connection_subnet(k);
}

void INI_STAT_DCTL_OLTC2(std::int32_t, double* wp) {
  const W w{wp};
  if (w(branch) == 0.0 || w(direction) == 0.0) return;
  w(state) = 0.0;
  const std::int32_t k = dctl::index_of(w(branch)), b = dctl::index_of(w(bus));
  double Vc = BUS_mp_MAGV0[b];
  if (compensates(w)) {
    double a1, a2, a3, a4;
    CALC_INIT_MOD_mp_PQBRADCTL(k, a1, a2, a3, a4, false);
    Vc = compensated(w, VOLTAGE_mp_VX[b], VOLTAGE_mp_VY[b], a1, a2, a3, a4);
  }
  const double Vs = w(vsetpt), DB = w(half_band);
  if (Vc >= Vs + DB) {
    w(low_armed) = 1.0, w(high_armed) = 0.0;
  } else if (Vc <= Vs - DB) {
    w(low_armed) = 0.0, w(high_armed) = 1.0;
  } else {
    w(low_armed) = 1.0, w(high_armed) = 1.0;
  }
}

void UPD_W_DCTL_OLTC2(std::int32_t, double* wp) {
  const W w{wp};
  if (w(branch) == 0.0 || w(direction) == 0.0) return;
  const std::int32_t k = dctl::index_of(w(branch)), b = dctl::index_of(w(bus));
  if (BRANCH_mp_BRABR_ORIG[k] == 0 || BRANCH_mp_BRABR_EXTR[k] == 0) {
    w(state) = 0.0;
    return;
  }
  const std::int32_t s_net = dctl::index_of(w(subnet));
  dctl::begin_subnet_flags(s_net);
  const double t = dctl::now();
  double Vc = dctl::accepted_voltage(b);
  if (compensates(w)) {
    const BranchEndValues i = branch_end_values(k, false);
    Vc = compensated(w, VOLTAGE_mp_VX_H[b], VOLTAGE_mp_VY_H[b], i.a1, i.a2, i.a3, i.a4);
  }
  const double s = dctl::band_side(Vc, w(vsetpt), w(half_band));
  if (s == 0.0) {
    if (w(state) != 0.0) {
      if (timer_reports(w)) report({write_header_msg(w, k, t), ff::X(5) + "PICKUP TIMER RESET"});
      w(state) = 0.0;
    }
    dctl::flag_in_band(s_net);
    return;
  }
  if ((s > 0.0 && w(low_armed) != 1.0) || (s < 0.0 && w(high_armed) != 1.0)) return;
  if (dctl::enter_side(w(state), s, w(timer_start), w(timer_delay), t, w(pickup))) {
    if (timer_reports(w))
      report({write_header_msg(w, k, t), ff::X(5) + "PICKUP TIMER STARTED. V =" + ff::F(Vc, 7, 4)});
    return;
  }
  if (!dctl::timer_expired(t, w(timer_start), w(timer_delay))) return;
  const dctl::TapMove m = dctl::tap_move(BRANCH_mp_MAGN[k], s * w(direction) > 0.0, w(tap_step), w(rmin), w(rmax));
  if (!m.made) {
    report({write_header_msg(w, k, t), ff::X(5) + "TAP RATIO AT LIMIT--TIMERS RESET"});
    w(timer_start) = t;
    w(s > 0.0 ? low_armed : high_armed) = 0.0;
    return;
  }
  BRANCH_mp_MAGN[k] = m.new_ratio;
  w(timer_start) = t;
  w(timer_delay) = w(lockout);
  w(s > 0.0 ? high_armed : low_armed) = 1.0;
  std::vector<std::string> lines{write_header_msg(w, k, t)};
  if (timer_reports(w)) {
    lines.push_back(ff::X(5) + "PICKUP TIMER TIMED OUT");
    lines.push_back(ff::X(5) + "SUBSEQUENT SIGNAL LOCKOUT TIMER STARTED");
  }
  lines.push_back(ff::X(5) + "TAP RATIO CHANGED FROM" + ff::F(m.old_ratio * w(ratio_scale), 8, 5) + " TO " +
                  ff::F(m.new_ratio * w(ratio_scale), 8, 5));
  report(lines);
  dctl::flag_tap_acted(s_net);
}

// The transformer (its ratio, breakers and current) and the flags of its
// connection sub-network; nothing when disabled.
void EQUIPMENT_DCTL_OLTC2(const double* w, std::int32_t NBW, dctl::Equipment& e) {
  e.branch(dctl::index_in(w, NBW, branch));
  e.subnet(dctl::index_in(w, NBW, subnet));
}
