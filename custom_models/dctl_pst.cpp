// Phase-shifting transformer controller PST: the active power entering a
// monitored branch at its origin is kept inside a dead band around its
// initial value P0 by stepping the phase shift of a transformer.
//
//   P < P0 - DB: state +1 (flow low), P > P0 + DB: state -1 (flow high),
//   else state 0; a first delay from leaving the band to the first step,
//   a later delay between steps; the angle rises when the state and the
//   direction agree, within [min, max] without margin.
//
// Working variables (13): 1 transformer, 2 monitored branch, 3 direction
// +-1 (+1: a larger angle raises the flow), 4 min and 5 max angle (rad),
// 6 angle step (rad), 7 DB (named), 8 first and 9 later delay (s), 10 P0
// (named), 11 timer start, 12 timer delay, 13 state.
#include <string>

#include "components/builtin_controllers.hpp"
#include "components/dctl.hpp"
#include "components/dctl_common.hpp"
#include "core/fformat.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "events/flows.hpp"
#include "network/branch.hpp"

namespace {

using dctl::W;

enum Slot {
  transformer = 1,
  monitored,
  direction,
  min_angle,
  max_angle,
  angle_step,
  half_band,
  first_delay,
  later_delay,
  setpoint,
  timer_start,
  timer_delay,
  state,
};

}  // namespace

// Every refusal ends the start-up at once.
void DEF_EQ_DCTL_PST(std::int32_t, const fchar<20>& name, std::span<const fchar<20>> fields, double* wp,
                     std::int32_t& NBW, char* WNAME) {
  const W w{wp};
  const dctl::RecordFields f(fields);
  const std::string head = "PST " + ff::A(name.view(), 20);
  const auto refuse = [&](const std::string& text) { dctl::immediate_end(head + text); };
  if (f.count() != 9) return refuse(" has less than 9 fields!! " + ff::I(f.count(), 3));
  const std::int32_t k = searb(f[1].trim());
  if (k == 0) return refuse(" involves an unknown branch " + ff::A(f[1].view(), 20));
  if (!(BRANCH_mp_BRATYPE[k] == "trfo")) return refuse(" does not involve a transformer");
  w(transformer) = k;
  const std::int32_t m = searb(f[2].trim());
  if (m == 0) return refuse(" monitors an unknown branch " + ff::A(f[2].view(), 20));
  w(monitored) = m;
  if (const std::int32_t bad = f.reals(3, 9, w, 3)) return refuse(dctl::not_a_number(bad, f[bad]));
  if (w(direction) == 0.0) return refuse(" involves a zero direction of move");
  w(direction) = w(direction) < 0.0 ? -1.0 : 1.0;
  if (w(min_angle) >= w(max_angle)) return refuse(" has minimum phase larger or equal to maximum phase");
  if (w(angle_step) < 2.0) return refuse(" is specified with less than 2 positions");
  w(min_angle) /= DEGRAD;
  w(max_angle) /= DEGRAD;
  w(angle_step) = (w(max_angle) - w(min_angle)) / (w(angle_step) - 1.0);
  if (w(half_band) < 0.0) return refuse(" has negative half deadband");
  NBW = 13;
  dctl::name_slots(WNAME, {{half_band, "DB"}, {setpoint, "P0"}});
}

void INI_STAT_DCTL_PST(std::int32_t, double* wp) {
  const W w{wp};
  double p, q, pe, qe;
  CALC_INIT_MOD_mp_PQBRADCTL(dctl::index_of(w(monitored)), p, q, pe, qe, true);
  w(setpoint) = p;
  w(state) = 0.0;
}

void UPD_W_DCTL_PST(std::int32_t, double* wp) {
  const W w{wp};
  const double t = dctl::now();
  const double P = branch_end_values(dctl::index_of(w(monitored)), true).a1;
  const double s = dctl::band_side(P, w(setpoint), w(half_band));
  if (s == 0.0) {
    w(state) = 0.0;
    return;
  }
  if (dctl::enter_side(w(state), s, w(timer_start), w(timer_delay), t, w(first_delay))) return;
  if (!dctl::timer_expired(t, w(timer_start), w(timer_delay))) return;
  const std::int32_t k = dctl::index_of(w(transformer));
  const double phase = BRAPHASE[k];
  const bool raise = s * w(direction) > 0.0;
  double next = 0.0;
  if (raise && phase + w(angle_step) <= w(max_angle)) next = phase + w(angle_step);
  else if (!raise && phase - w(angle_step) >= w(min_angle)) next = phase - w(angle_step);
  else return;  // at a limit: silent
  BRAPHASE[k] = next;
  w(timer_start) = t;
  w(timer_delay) = w(later_delay);

  const std::string time = "t = " + ff::F(t, 8, 3);
  const std::string tname = ff::A(BRANCH_mp_BRANAME[k].view(), 20);
  const double old = raise ? next - w(angle_step) : next + w(angle_step);
  dctl::trace(dctl::Trace::disc, dctl::Via::message,
              {time + " DEL DCTL PST " + ff::X(17) + tname + " PHAN " + ff::F(old, 6, 3) + ff::X(1) + ff::F(next, 6, 3)});
  dctl::trace(dctl::Trace::cont, dctl::Via::message,
              {time + " trfo " + tname + (raise ? " : phase shift increased to " : " : phase shift decreased to ") +
               ff::F(next, 6, 3)});
}

// The phase of the transformer and the flow of the monitored branch.
void EQUIPMENT_DCTL_PST(const double* w, std::int32_t NBW, dctl::Equipment& e) {
  e.branch(dctl::index_in(w, NBW, transformer));
  e.branch(dctl::index_in(w, NBW, monitored));
}
