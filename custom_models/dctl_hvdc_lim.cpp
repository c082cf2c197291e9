// Limiter and tap control HVDC_LIM of a line-commutated HVDC link (a
// two-port of the HVDC_LCC model), acting on the link's parameters between
// time steps:
//
//   shut-down when V1 <= V1f cos(alpha) or V2 <= V2f cos(gamma) (measured
//     against lagged magnitudes): both control modes 3; restart when both
//     measured voltages exceed the lagged ones kept at the last update in
//     operation, with the saved rectifier mode and the inverter mode 1;
//   tap steps of nr (on alpha, or on Vdr in rectifier mode -1) and of ni (on
//     gamma in inverter modes 1 and -1, on Vdi in modes 2 and -2), each after
//     its delay outside its band, within its limits;
//   gamma below its minimum: inverter mode -2 at gammamin; alpha below its
//     minimum: rectifier mode -1 at alphamin and the current control handed
//     to the inverter at Id less the margin.
//
// Working variables (26): 1 two-port; 2-4 nr minimum, maximum, step; 5-7 ni
// minimum, maximum, step; 8-9 alpha band, 10-11 gamma band (rad); 12-13 DC
// voltage band (kV); 14 rectifier and 15 inverter step delay (s); 16 minimum
// alpha (rad); 17 current margin (kA); 18 minimum gamma (rad); 19-20
// rectifier timer direction and start; 21-22 inverter timer; 23 in
// operation (1) or shut down (0); 24-25 lagged V1, V2 at the last update in
// operation; 26 rectifier mode saved at shut-down.
// Observables: "n rectif", "n invert".
#include <cmath>
#include <string>

#include "components/builtin_controllers.hpp"
#include "components/dctl.hpp"
#include "components/dctl_common.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/search.hpp"
#include "core/simtime.hpp"

namespace {

using dctl::W;

// The link's parameters and states this controller uses.
enum LinkPrm { rec_ctl = 2, inv_ctl = 3, nr = 16, ni = 17, alphamin = 32, Idred = 33, gammamin = 34 };
enum LinkState { Vdr = 5, alpha = 6, Id = 8, Vdi = 9, gamma_x = 10, V1 = 18, V1f = 19, V2 = 20, V2f = 21 };

enum Slot {
  link_slot = 1, nr_min, nr_max, nr_step, ni_min, ni_max, ni_step, alpha_lo, alpha_hi, gamma_lo, gamma_hi, vdc_lo, vdc_hi,
  rec_delay, inv_delay, alpha_min, margin_kA, gamma_min, rec_dir, rec_start, inv_dir, inv_start, in_operation,
  v1_kept, v2_kept, rec_saved,
};

constexpr double deg = static_cast<double>(57.29578f);

bool is(double code, double k) { return std::abs(code - k) < 1e-6; }

// The link's parameter p and accepted state s.
struct Link {
  std::int32_t k;
  double& prm(std::int32_t p) const { return TWOP_mp_PRMTWOP[TWOP_mp_ADPRMTWOP[k] + p - 1]; }
  double x(std::int32_t s) const { return TWOP_mp_XTWOP_H[3][TWOP_mp_ADXTWOP[k] + s - 1]; }
  // Its equations change with the control modes: its Jacobian block is
  // renewed before the next solution.
  void request_jacobian() const { DCTL_REQUEST_UNIT_JACOBIAN(SYNC_mp_NBSYNC + UDIM_mp_NBINJ + k); }
};

void line(const Link& l, double t, const std::string& head, const std::string& action) {
  const std::string text = time_head(t) + head + ff::X(17) + ff::A(TWOP_mp_TWOPNAME[l.k].view(), 20) + action;
  dctl::trace(dctl::Trace::disc, dctl::Via::message, {text});
  dctl::trace(dctl::Trace::cont, dctl::Via::message, {text});
}

// One ratio controller: quantity q against the band [lo, hi], timer
// (direction, start) in w, the ratio `ratio` of the link moved by `step`
// within [rmin, rmax] after `delay`.
struct RatioControl {
  double q, lo, hi;
  std::int32_t dir, start;
  double delay;
  std::int32_t ratio;
  double rmin, rmax, step;
  const char* text;
};

void ratio_control(W w, const Link& l, double t, const RatioControl& c) {
  double s = 0.0;
  if (c.q > c.hi) s = 1.0;
  else if (c.q < c.lo) s = -1.0;
  if (s == 0.0) {
    w(c.dir) = 0.0;
    return;
  }
  if (w(c.dir) != s) {
    w(c.dir) = s;
    w(c.start) = t;
    return;
  }
  if (!dctl::timer_expired(t, w(c.start), c.delay)) return;
  const dctl::TapMove m = dctl::tap_move(l.prm(c.ratio), s > 0.0, c.step, c.rmin, c.rmax);
  if (!m.made) return;
  l.prm(c.ratio) = m.new_ratio;
  w(c.start) = t;
  line(l, t, " DEL DCTL HVDC ", std::string(c.text) + ff::F(m.old_ratio, 6, 3) + ff::X(1) + ff::F(m.new_ratio, 6, 3));
}

}  // namespace

// Record errors end the start-up.
void DEF_EQ_DCTL_HVDC_LIM(std::int32_t, const fchar<20>& name, std::span<const fchar<20>> fields, double* wp,
                         std::int32_t& NBW, char*) {
  const W w{wp};
  const dctl::RecordFields f(fields);
  const std::string head = "HVDC_LIM " + ff::A(name.view(), 20);
  if (f.count() != 18) return dctl::immediate_end(head + " has " + ff::I(f.count(), 3) + " fields instead of 18");
  const std::int32_t k = seart(f[1].trim());
  if (k == 0) return dctl::immediate_end(head + " involves an unknown HVDC link " + ff::A(f[1].view(), 20));
  // The controller addresses the link's data by their places in that model.
  if (!(TWOPMODEL[k] == "HVDC_LCC" || TWOPMODEL[k] == "twop_HVDC_LCC"))
    return dctl::immediate_end(head + " involves " + f[1].str() + ", which is not an HVDC_LCC link");
  w(link_slot) = k;
  if (const std::int32_t bad = f.reals(2, 18, w, 2)) return dctl::immediate_end(head + dctl::not_a_number(bad, f[bad]));
  for (std::int32_t s : {alpha_lo, alpha_hi, gamma_lo, gamma_hi, alpha_min, gamma_min}) w(s) /= deg;
  NBW = 26;
}

void DEF_OBS_DCTL_HVDC_LIM(std::int32_t, std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 2;
  blocks::write_names(OBSNAME, {"n rectif", "n invert"});
}

void INI_STAT_DCTL_HVDC_LIM(std::int32_t, double* wp) {
  const W w{wp};
  w(rec_dir) = w(rec_start) = w(inv_dir) = w(inv_start) = 0.0;
  w(in_operation) = 1.0;
}

void UPD_W_DCTL_HVDC_LIM(std::int32_t, double* wp) {
  const W w{wp};
  const Link l{dctl::index_of(w(link_slot))};
  const double t = dctl::now();
  double& rec = l.prm(rec_ctl);
  double& inv = l.prm(inv_ctl);

  if (w(in_operation) == 1.0) {
    w(v1_kept) = l.x(V1f);
    w(v2_kept) = l.x(V2f);
    if (l.x(V1) <= l.x(V1f) * std::cos(l.x(alpha)) || l.x(V2) <= l.x(V2f) * std::cos(l.x(gamma_x))) {
      w(rec_saved) = rec;
      rec = inv = 3.0;
      line(l, t, " DEL DCTL: HVDC ", " SHUT DOWN");
      w(in_operation) = 0.0;
      l.request_jacobian();
      return;
    }
  } else if (l.x(V1) > w(v1_kept) && l.x(V2) > w(v2_kept)) {
    rec = w(rec_saved);
    inv = 1.0;
    line(l, t, " DEL DCTL HVDC ", " BACK IN OPERATION");
    w(in_operation) = 1.0;
    l.request_jacobian();
    return;
  }

  if (is(rec, 1) || is(rec, 2))
    ratio_control(w, l, t, {l.x(alpha), w(alpha_lo), w(alpha_hi), rec_dir, rec_start, w(rec_delay), nr, w(nr_min),
                            w(nr_max), w(nr_step), " LTC RECTIF: ALPHA CTL    N "});
  if (is(inv, 1) || is(inv, -1))
    ratio_control(w, l, t, {l.x(gamma_x), w(gamma_lo), w(gamma_hi), inv_dir, inv_start, w(inv_delay), ni, w(ni_min),
                            w(ni_max), w(ni_step), " LTC INVERT: GAMMA CTL    N "});
  if (is(inv, 2) || is(inv, -2))
    ratio_control(w, l, t, {l.x(Vdi), w(vdc_lo), w(vdc_hi), inv_dir, inv_start, w(inv_delay), ni, w(ni_min),
                            w(ni_max), w(ni_step), " LTC INVERT: VOLT CTL     N "});
  if (is(rec, -1))
    ratio_control(w, l, t, {l.x(Vdr), w(vdc_lo), w(vdc_hi), rec_dir, rec_start, w(rec_delay), nr, w(nr_min),
                            w(nr_max), w(nr_step), " LTC RECTIF: VOLT CTL     N "});
  if (is(inv, 1) && l.x(gamma_x) < w(gamma_min)) {
    l.prm(gammamin) = w(gamma_min);
    inv = -2.0;
    line(l, t, " DEL DCTL HVDC ", " GAMMA LOWER LIMITED TO " + ff::F(w(gamma_min) * deg, 6, 3) + " deg");
  }
  if ((is(rec, 1) || is(rec, 2)) && l.x(alpha) < w(alpha_min)) {
    l.prm(alphamin) = w(alpha_min);
    l.prm(Idred) = l.x(Id) - w(margin_kA);
    rec = -1.0;
    inv = -1.0;
    line(l, t, " DEL DCTL HVDC ", " ALPHA LOWER LIMITED TO " + ff::F(w(alpha_min) * deg, 6, 3) + " deg");
    line(l, t, " DEL DCTL HVDC ", " Id REDUCED TO " + ff::F(l.prm(Idred), 6, 3) + " kA");
  }
}

void EVAL_OBS_DCTL_HVDC_LIM(std::int32_t, double, const double* w, double* obs) {
  const Link l{dctl::index_of(w[link_slot - 1])};
  obs[0] = l.prm(nr);
  obs[1] = l.prm(ni);
}

// The parameters and states of its link.
void EQUIPMENT_DCTL_HVDC_LIM(const double* w, std::int32_t NBW, dctl::Equipment& e) {
  e.twoport(dctl::index_in(w, NBW, link_slot));
}
