// Undervoltage load shedding UVLS: while the voltage V of a monitored bus
// stays below a threshold vth, the deficit is integrated (trapezoidal rule)
//
//   I = integral of (vth - V) dt over the present interval, e its length,
//
// and a step is due once (I >= Imax or e >= tmax) and e >= tmin. The step
// sheds a = (I / e) * gain, clamped to [min step, max step] (MW), from the
// load's parameters P0 and Q0 at the power factor of its initial injection
// (PI, QI, negative for a consuming load), within the fraction f of the
// initial power and the maximum number of steps; each step starts a new
// interval.
//
// P0 and Q0 are lowered as the LOAD model defines them, drawn power
// positive. A model that defines Q0 as injected power (LOAD_VAR) would see
// its reactive consumption rise: the formulas are kept as they are, not
// flipped per model.
//
// Working variables (18): 1 bus, 2 load injector, 3 vth (named), 4 Imax,
// 5 tmin, 6 tmax, 7 f, 8 gain (MW per pu of mean deficit), 9 min step and
// 10 max step (MW), 11 maximum number of steps, 12 V at the previous
// update, 13 time of the previous update, 14 start of the interval,
// 15 integral, 16 state (0 idle, 1 below the threshold, -1 finished),
// 17 steps made, 18 active power shed so far (MW).
#include <algorithm>
#include <string>

#include "components/builtin_controllers.hpp"
#include "components/dctl.hpp"
#include "components/dctl_common.hpp"
#include "components/sync.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/messages.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "events/disturb.hpp"
#include "network/bus.hpp"
#include "network/net_topo.hpp"

namespace {

using dctl::W;

enum Slot {
  bus = 1,
  load,
  vth,
  imax,
  tmin,
  tmax,
  fraction,
  gain,
  min_step,
  max_step,
  max_steps,
  v_prev,
  t_prev,
  interval_start,
  integral,
  state,
  steps,
  shed,
};

// Positions of the load's parameters P0 and Q0 in UDIM_mp_PRMINJ, 0 when it
// has none of that name.
struct LoadParameters {
  std::int32_t p0 = 0, q0 = 0;
};
LoadParameters load_parameters(std::int32_t L) {
  LoadParameters p;
  for (std::int32_t k = UDIM_mp_ADPRMINJ[L]; k < UDIM_mp_ADPRMINJ[L + 1]; ++k) {
    if (p.p0 == 0 && PRMNAMEINJ[k] == "P0") p.p0 = k;
    if (p.q0 == 0 && PRMNAMEINJ[k] == "Q0") p.q0 = k;
  }
  return p;
}

std::string uvls_head(double t) { return time_head(t) + " UVLS : "; }

// Line S of the reports: the power of this step and the totals, MW and Mvar.
std::string shed_line(double t, const std::string& bus10, double p, double q, double ptot, double qtot) {
  return uvls_head(t) + ff::F(p, 6, 1) + " MW/" + ff::F(q, 6, 1) + "  Mvar shed at bus " + bus10 + " (" +
         ff::F(ptot, 6, 1) + "/" + ff::F(qtot, 6, 1) + " shed)";
}

void disc_line(const std::string& line) { dctl::trace(dctl::Trace::disc, dctl::Via::direct, {line}); }

// A step of `a` pu (system of the bus, base sb) from load L.
void shed_step(W w, double t, double a, double sb) {
  const std::int32_t L = dctl::index_of(w(load)), b = dctl::index_of(w(bus));
  const LoadParameters pos = load_parameters(L);
  double& P0 = UDIM_mp_PRMINJ[pos.p0];
  double& Q0 = UDIM_mp_PRMINJ[pos.q0];
  const double PI = UDIM_mp_PINJ0[L], QI = UDIM_mp_QINJ0[L], f = w(fraction);
  const std::string bus10 = ff::A(BUS_mp_BUSNAME[b].view(), 10);
  w(steps) += 1.0;
  const double room = (1.0 - f) * PI + P0;
  if (room <= 0.0) {
    disc_line(uvls_head(t) + "no more load to shed at bus" + bus10);
    w(state) = -1.0;
  } else if (a <= room) {
    P0 -= a;
    Q0 -= a * QI / PI;
    w(shed) = -(PI + P0) * sb;
    const std::string line = shed_line(t, bus10, a * sb, a * (QI / PI) * sb, w(shed), -(QI + Q0) * sb);
    disc_line(line);
    write_log_line(line);
    w(interval_start) = t;
    w(integral) = 0.0;
  } else {
    const std::string first = uvls_head(t) + "impossible to shed " + ff::F(a * sb, 6, 1) + " MW at bus " + bus10;
    const std::string line =
        shed_line(t, bus10, room * sb, (Q0 - f * QI + QI) * sb, -f * PI * sb, -f * QI * sb);
    dctl::trace(dctl::Trace::disc, dctl::Via::direct, {first, line});
    write_log_line(first);
    write_log_line(line);
    P0 = -(1.0 - f) * PI;
    Q0 = -(1.0 - f) * QI;
    w(shed) = -f * PI * sb;
    w(state) = -1.0;
    w(interval_start) = t;
    w(integral) = 0.0;
  }
  if (w(steps) == w(max_steps)) {
    w(state) = -1.0;
    disc_line(uvls_head(t) + "reached the maximum number of load shedding steps at bus" +
              ff::A(BUS_mp_BUSNAME[b].view(), 20));
  }
}

}  // namespace

void DEF_EQ_DCTL_UVLS(std::int32_t, const fchar<20>& name, std::span<const fchar<20>> fields, double* wp,
                      std::int32_t& NBW, char* WNAME) {
  const W w{wp};
  const dctl::RecordFields f(fields);
  const std::string head = "UVLS " + ff::A(name.view(), 20);
  const auto refuse = [&](const std::string& text) { dctl::immediate_end(head + text); };
  const auto report = [&](const std::string& text) { dctl::message_only(head + text); };
  if (f.count() != 11) return refuse(" has less than " + ff::I(f.count(), 3) + " fields");
  const std::int32_t b = searn(f[1].trim());
  if (b == 0) return refuse(" involves an unknown monitored bus " + ff::A(f[1].view(), 18));
  w(bus) = b;
  const std::int32_t L = SEARCH_MOD_mp_SEARI(f[2].trim());
  if (L == 0) return refuse(" involves an unknown controlled load " + ff::A(f[2].view(), 20));
  w(load) = L;
  if (const std::int32_t bad = f.reals(3, 11, w, 3)) return refuse(dctl::not_a_number(bad, f[bad]));
  if (w(vth) <= 0.0) report(" has a negative voltage threshold");
  else if (w(vth) > 1.0) report(" has a large voltage threshold");
  if (w(tmin) >= w(tmax)) report(" has minimum time delay larger or equal to maximum value");
  if (w(fraction) > 1.0) {
    report(" the fraction of load allowed to shed is bigger than 1");
    w(fraction) = 1.0;
  } else if (w(fraction) == 0.0) {
    report(" the fraction of load allowed to shed is set to 0");
  }
  if (w(min_step) >= w(max_step)) report(" has minimum amount of load shedding larger or equal to maximum value");
  if (w(max_steps) == 0.0) report(" has 0 load shedding steps");
  NBW = 18;
  dctl::name_slots(WNAME, {{vth, "vth"}});
}

// The load must have the parameters the controller lowers, and an initial
// active power to take the power factor from.
void INI_STAT_DCTL_UVLS(std::int32_t no, double* wp) {
  const W w{wp};
  const std::int32_t L = dctl::index_of(w(load));
  const LoadParameters pos = load_parameters(L);
  const std::string head = "UVLS " + ff::A(DCTLNAME[no].view(), 20) + " controls the injector " + UDIM_mp_INJNAME[L].str();
  if (pos.p0 == 0 || pos.q0 == 0) return dctl::immediate_end(head + ", which has no parameters P0 and Q0");
  if (UDIM_mp_PINJ0[L] == 0.0) return dctl::immediate_end(head + ", which has no initial active power");
  w(integral) = w(state) = w(steps) = w(shed) = 0.0;
  w(v_prev) = dctl::voltage(dctl::index_of(w(bus)));
}

void UPD_W_DCTL_UVLS(std::int32_t, double* wp) {
  const W w{wp};
  const std::int32_t b = dctl::index_of(w(bus));
  const double t = dctl::now(), sb = bus_base(b);
  if (w(state) != -1.0) {
    const double V = dctl::voltage(b);
    if (V >= w(vth)) {
      w(state) = 0.0;
    } else if (w(state) != 1.0) {
      w(v_prev) = V;
      w(integral) = 0.0;
      w(t_prev) = w(interval_start) = t;
      w(state) = 1.0;
    } else {
      const double I = w(integral) + ((w(vth) - V) + (w(vth) - w(v_prev))) / 2.0 * (t - w(t_prev));
      w(integral) = I;
      w(t_prev) = t;
      w(v_prev) = V;
      const double e = t - w(interval_start);
      // An interval of no length has no mean deficit (two updates at one time).
      const bool due = (I >= w(imax) || e >= w(tmax)) && e >= w(tmin) && e > 0.0;
      if (due && w(steps) <= w(max_steps)) {
        const double a = std::min(std::max((I / e) * w(gain) / sb, w(min_step) / sb), w(max_step) / sb);
        shed_step(w, t, a, sb);
      }
    }
  }
  // The summary in the last maximum step of the run. Times are running sums
  // of steps: compared up to rounding, as the engines compare them, the
  // last update of a run of steps of hbar falls inside (a plain difference
  // may put it a rounding error outside and lose the summary).
  if (NBDIST >= 1 && time_reached(t, TDIST[NBDIST] - hbar) && w(shed) > static_cast<double>(0.1f) &&
      SETTINGS_mp_DISP_DISC) {
    const std::int32_t L = dctl::index_of(w(load));
    disc_line("UVLS at " + ff::A(BUS_mp_BUSNAME[b].view(), 20) + ": Pshed = " + ff::F(w(shed), 6, 1) +
              " MW, Qshed = " + ff::F(w(shed) * UDIM_mp_QINJ0[L] / UDIM_mp_PINJ0[L], 6, 1) + " MVAr");
  }
}

// The parameters of its load.
void EQUIPMENT_DCTL_UVLS(const double* w, std::int32_t NBW, dctl::Equipment& e) {
  const std::int32_t L = dctl::index_in(w, NBW, load);
  if (L >= 1) e.injection(SYNC_mp_NBSYNC + L);
}
