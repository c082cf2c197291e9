// Voltage-variability monitor VOLT_VAR: acts on nothing. For every bus it
// keeps a moving average of the voltage magnitude and a moving average of
// the squared deviation from it (both first-order lags of time constant T,
// integrated exactly over each step for an input moving linearly), adds the
// latter up step after step, and when the run ends lists on the log the N
// buses whose accumulated variance is largest.
//
// Record fields: T (s), N. No working variables, no observables; the state
// lives in VOLT_VAR_MOD (components/run_monitors.hpp). At most one VOLT_VAR
// per system.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "components/builtin_controllers.hpp"
#include "components/dctl.hpp"
#include "components/dctl_common.hpp"
#include "components/run_monitors.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/listdirected.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "network/bus.hpp"
#include "network/voltage.hpp"

namespace volt_var {
State VOLT_VAR_MOD;
}

using volt_var::VOLT_VAR_MOD;

double VOLT_VAR_MOD_mp_EMA(double x_old, double y_new, double y_old) {
  const double e = VOLT_VAR_MOD.e, beta = VOLT_VAR_MOD.beta;
  return e * x_old + (1.0 - e) * y_new + (e - beta) * (y_new - y_old);
}

namespace {

constexpr const char* tag = "def_eq_dctl_volt_var";

// Lists the N buses of largest accumulated variance, largest first (the
// first bus among equal values), each taken out of the race once listed:
// N never exceeds the buses (the definition refuses more), so every line
// names a bus of its own, those that did not vary included.
void report() {
  std::vector<double>& acc = VOLT_VAR_MOD.accumulated;
  const std::int32_t buses = std::min<std::int32_t>(NBBUS, static_cast<std::int32_t>(acc.size()) - 1);
  const std::int32_t lines = std::min(VOLT_VAR_MOD.N, buses);
  std::vector<bool> listed(static_cast<std::size_t>(std::max(buses, 0)) + 1, false);
  const std::lock_guard<std::mutex> g(LOG_FILE_LOCK);
  fio::write_line(UNITS_mp_LOG, "The buses with higher variability are:");
  for (std::int32_t k = 1; k <= lines; ++k) {
    std::int32_t top = 0;
    for (std::int32_t i = 1; i <= buses; ++i)
      if (!listed[i] && (top == 0 || acc[i] > acc[top])) top = i;
    fio::write_line(UNITS_mp_LOG, ff::A(BUS_mp_BUSNAME[top].view(), 18) + ff::F(acc[top], 10, 4));
    listed[top] = true;
    acc[top] = 0.0;
  }
}

}  // namespace

void DEF_EQ_DCTL_VOLT_VAR(std::int32_t no, const fchar<20>& name, std::span<const fchar<20>> fields, double*,
                          std::int32_t& NBW, char*) {
  NBW = 0;
  for (std::int32_t i = 1; i < no; ++i)
    if (DCTLMODEL[i] == "VOLT_VAR")
      return dctl::stop_request(
          tag, "Only one DCTL VOLT_VAR can be used at each system, please delete or comment the remaining!");
  const dctl::RecordFields f(fields);
  const std::string head = "DCTL VOLT_VAR " + std::string(name.view());
  if (f.count() != 2) return dctl::stop_request(tag, head + " needs 2 fields");
  double T = 0.0;
  if (!f.real(1, T)) return dctl::stop_request(tag, head + dctl::not_a_number(1, f[1]));
  std::int32_t N = 0;
  if (ld::read_int(f[2].view(), N) != 0) return dctl::stop_request(tag, head + dctl::not_a_number(2, f[2]));
  // The report lists N distinct buses of the network.
  if (N < 0 || N > NBBUS)
    return dctl::stop_request(tag, head + " field 2 must lie between 0 and the " + std::to_string(NBBUS) +
                                       " buses of the network: " + f[2].str());
  // The averages divide the step by T.
  if (!(T > 0.0)) return dctl::stop_request(tag, head + " needs a positive time constant");
  VOLT_VAR_MOD.T = T;
  VOLT_VAR_MOD.N = N;
}

void DEF_OBS_DCTL_VOLT_VAR(std::int32_t, std::int32_t& NBOBS, char*) { NBOBS = 0; }
void EVAL_OBS_DCTL_VOLT_VAR(std::int32_t, double, const double*, double*) {}

void INI_STAT_DCTL_VOLT_VAR(std::int32_t, double*) {
  const std::size_t n = static_cast<std::size_t>(NBBUS) + 1;
  VOLT_VAR_MOD.previous.assign(n, 0.0);
  VOLT_VAR_MOD.mean.assign(n, 0.0);
  VOLT_VAR_MOD.variance.assign(n, 0.0);
  VOLT_VAR_MOD.accumulated.assign(n, 0.0);
  for (std::int32_t i = 1; i <= NBBUS; ++i) VOLT_VAR_MOD.previous[i] = VOLT_VAR_MOD.mean[i] = dctl::voltage(i);
}

void UPD_W_DCTL_VOLT_VAR(std::int32_t, double*) {
  volt_var::State& s = VOLT_VAR_MOD;
  // An update without a step (before the first one) leaves the averages.
  if (TSTEP > 0.0 && static_cast<std::int32_t>(s.mean.size()) > NBBUS) {
    const double a = TSTEP / s.T;
    s.e = std::exp(-a);
    s.beta = (1.0 - s.e) / a;
    for (std::int32_t i = 1; i <= NBBUS; ++i) {
      const double v = dctl::voltage(i), vp = s.previous[i], mp = s.mean[i], sp = s.variance[i];
      s.previous[i] = v;
      const double m = VOLT_VAR_MOD_mp_EMA(mp, v, vp);
      s.mean[i] = m;
      const double d = (v - m) * (v - m), dp = (vp - mp) * (vp - mp);
      s.variance[i] = VOLT_VAR_MOD_mp_EMA(sp, d, dp);
      s.accumulated[i] += s.variance[i];
    }
  }
  if (SETTINGS_mp_END_SIMUL) report();
}

// Its report depends on the end flag, which a bounds monitor may raise in
// the same pass.
void EQUIPMENT_DCTL_VOLT_VAR(const double*, std::int32_t, dctl::Equipment& e) { e.end_flag(); }
