// The inverter-based generator IBG and the photovoltaic plant PV: their
// cases in the parametrised injector test, then their ride-through, trips,
// reconnection and over-frequency logic driven on their own against a
// prescribed bus voltage.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "builtin_model_cases.hpp"
#include "components/basic_models.hpp"
#include "components/converter_models.hpp"
#include "components/renewable_blocks.hpp"
#include "converter_test_support.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"
#include "renewable_test_data.hpp"

using convtest::DirectCall;
using convtest::ModelRun;
using convtest::polar;
using renewtest::ibg_data;
using renewtest::pv_data;

namespace {

// INJ_PV, which no list names, through the six routines of the
// parametrised test.
DirectCall pv_call(std::int32_t inj, std::int32_t mode, const fchar<20>& name) {
  DirectCall c;
  c.injector = inj, c.mode = mode, c.name = name;
  return c;
}
void pv_def_eq(std::int32_t inj, std::int32_t& NBX, std::int32_t& NBZ, std::int32_t& NBDATA, std::int32_t& NBPRM,
               char* PRMNAME, std::int32_t& iypos, std::int32_t& ixpos) {
  DirectCall c = pv_call(inj, 1, make_fchar<20>("PV"));
  c.NBX = &NBX, c.NBZ = &NBZ, c.NBDATA = &NBDATA, c.NBPRM = &NBPRM, c.PRMNAME = PRMNAME, c.iypos = &iypos,
  c.ixpos = &ixpos;
  c(INJ_PV);
}
void pv_def_obs(std::int32_t inj, std::int32_t& NBOBS, char* OBSNAME) {
  DirectCall c = pv_call(inj, 2, make_fchar<20>("PV"));
  c.NBOBS = &NBOBS, c.OBSNAME = OBSNAME;
  c(INJ_PV);
}
void pv_ini_stat(std::int32_t inj, const fchar<20>& name, double vx, double vy, double, double* prm,
                 std::int32_t* EQTYP, double* x, std::int32_t* z, double sbase) {
  std::vector<double> eqtc(92, 1.0);
  DirectCall c = pv_call(inj, 3, name);
  c.vx = vx, c.vy = vy, c.sbase = sbase, c.prm = prm, c.EQTYP = EQTYP, c.EQTC = eqtc.data(), c.ix = x, c.iy = x + 1,
  c.x = x, c.z = z;
  c(INJ_PV);
}
void pv_eval_f(std::int32_t inj, const fchar<20>& name, double t, std::int32_t bus, double vx, double vy, double omega,
               const double* prm, const double* x, const std::int32_t* z, double* f, double sbase) {
  DirectCall c = pv_call(inj, 4, name);
  c.t = t, c.bus = bus, c.vx = vx, c.vy = vy, c.omega = omega, c.sbase = sbase, c.prm = const_cast<double*>(prm),
  c.x = const_cast<double*>(x), c.z = const_cast<std::int32_t*>(z), c.f = f;
  c(INJ_PV);
}
void pv_upd_z(std::int32_t inj, const fchar<20>& name, double t, double vx, double vy, double omega, double* prm,
              const double* x, std::int32_t* z, std::int32_t* EQTYP, double sbase) {
  std::vector<double> eqtc(92, 1.0);
  DirectCall c = pv_call(inj, 5, name);
  c.t = t, c.vx = vx, c.vy = vy, c.omega = omega, c.sbase = sbase, c.prm = prm, c.x = const_cast<double*>(x), c.z = z,
  c.EQTYP = EQTYP, c.EQTC = eqtc.data();
  c(INJ_PV);
}
void pv_eval_obs(std::int32_t inj, const fchar<20>& name, double t, double vx, double vy, double omega,
                 const double* prm, const double* x, const std::int32_t* z, double* obs, double sbase) {
  DirectCall c = pv_call(inj, 6, name);
  c.t = t, c.vx = vx, c.vy = vy, c.omega = omega, c.sbase = sbase, c.prm = const_cast<double*>(prm),
  c.x = const_cast<double*>(x), c.z = const_cast<std::int32_t*>(z), c.obs = obs;
  c(INJ_PV);
}
const SixRoutineInjector pv_routines{"PV", pv_def_eq, pv_def_obs, pv_ini_stat, pv_eval_f, pv_upd_z, pv_eval_obs};

std::vector<std::string> blank_then(std::size_t blanks, std::vector<std::string> names) {
  names.insert(names.begin(), blanks, "");
  return names;
}

const double angle120 = 2.0 * std::numbers::pi / 3.0;

const builtin_cases::RegisterInjectorCases inverter_cases{
    {
        {"IBG", "IBG", ibg_data(), {1.0, 0.2, 0.6, 0.0, 100.0}},
        {"IBG at a bus angle of 120 degrees", "IBG", ibg_data(), {1.02, angle120, 0.5, 0.0, 100.0}},
        // A rating above the per-axis limit: the reactive limits start at
        // the per-axis headroom, their equations giving the rating's.
        {"IBG with a rating above Inom", "IBG", ibg_data({{1, 1.2}}), {1.0, 0.2, 0.6, 0.0, 100.0}, true, {12, 13}},
        {"IBG instantaneous currents", "IBG", ibg_data({{4, 0.0005}}), {0.97, -0.3, 0.4, 0.0, 100.0}},
        {"PV", "PV", pv_data(), {1.0, 0.2, 0.6, 0.1, 100.0}, true, {}, "COI", &pv_routines},
        {"PV at 120 degrees and 0.92 pu, absorbing", "PV", pv_data(), {0.92, angle120, 0.5, -0.1, 100.0}, true, {},
         "COI", &pv_routines},
        {"PV instantaneous currents", "PV", pv_data({{4, 0.0005}, {33, 1}}), {1.08, -1.0, 0.7, 0.2, 100.0}, true, {},
         "COI", &pv_routines},
    },
    {
        {"IBG", 80, 24, 33, 18, 2, 1,
         blank_then(33, {"vxlv", "vylv", "Vref", "Pext", "Iqref", "Ipref", "kpll", "theta_PLL", "Uplim", "Downlim",
                         "Downlimdis", "Uplimdelta", "Downlimdel", "Tlim", "Uplimdis", "downlimdis", "ratemax",
                         "rate"}),
         {"Ip", "Iq", "Pgen", "Qgen", "Vm", "PLLPhaseAn", "fmfilt", "Fr", "Fvh", "Ffl", "Ffh", "Frtemp", "Ipcmd", "Vt",
          "wpll", "vq"}},
        {"PV", 92, 25, 34, 10, 2, 1,
         blank_then(34, {"vxlv", "vylv", "Iqref", "Pext", "Uplim", "Downlim", "Vref", "Uplimdelta", "Downlimdel",
                         "Tlim"}),
         {"Ip", "Iq", "PLLPhaseAn", "Pgen", "Qgen", "Qreal", "Vm", "Vt", "Ipmax", "Iqmax", "Iqadd", "Iqext", "Iqcmd",
          "Ptot", "deltaPlim", "deltaPfin", "deltaP", "fmfilt", "fm"}},
    }};

}  // namespace

namespace {

using InverterModels = convtest::ModelEnvironment;

// States of IBG and of PV read by the tests.
enum Ibg { b_Vm = 7, b_Ip = 9, b_Iq = 10, b_Ipcmd = 11, b_Iqcmd = 12, b_LvrtOk = 25, b_Fvh = 28, b_IpLag = 31,
           b_IqLag = 32, b_fm = 44, b_Ffl = 46, b_Ffh = 48, b_Pord = 51, b_Fr = 65, b_tLv = 77 };
enum Pv { v_Vm = 6, v_Ip = 8, v_Iq = 9, v_IpOrd = 10, v_IqOrd = 11, v_LvrtOk = 24, v_Fvh = 27, v_Ipcmd = 29,
          v_Pprio = 36, v_IqrefUse = 45, v_fm = 48, v_Ffh = 52, v_Pord = 55, v_Fr = 73, v_dipF = 87, v_tLv = 89 };

double at(const ModelRun& r, int state) { return r.x[state - 1]; }

convtest::Voltage steady(double V) {
  return [V](double) { return polar(V, 0.2); };
}
// V0 until t0, then V1 until t1, then V2.
convtest::Voltage steps(double V0, double t0, double V1, double t1, double V2) {
  return [=](double t) { return polar(t <= t0 + 1e-9 ? V0 : (t <= t1 + 1e-9 ? V1 : V2), 0.2); };
}

ModelRun started_ibg(std::vector<double> data = ibg_data()) {
  ModelRun r("IBG", std::move(data));
  EXPECT_TRUE(r.initialise(1.0, 0.2, 0.6, 0.0));
  return r;
}
ModelRun started_pv(std::vector<double> data = pv_data()) {
  ModelRun r(INJ_PV, std::move(data));
  EXPECT_TRUE(r.initialise(1.0, 0.2, 0.6, 0.1));
  return r;
}

}  // namespace

// A dip below V2 = 0.3 pu trips at the step after the measured voltage
// crosses it; the reconnection flag of IBG then falls to 0 in milliseconds
// and, 2 s (Trec) after the trip, ramps back to 1 over 10 s; PV's returns in
// one step once Trec has passed.
TEST_F(InverterModels, RideThroughTripAndReconnection) {
  const double h = 0.002;
  {
    ModelRun r = started_ibg();
    double below = -1.0, trip = -1.0;
    ASSERT_TRUE(r.run(0.4, h, steps(1.0, 0.1, 0.2, 0.3, 1.0), [&] {
      if (below < 0.0 && at(r, b_Vm) < 0.3) below = r.t;
      if (trip < 0.0 && at(r, b_LvrtOk) == 0.0) trip = r.t;
    }));
    ASSERT_GT(below, 0.0);
    ASSERT_GT(trip, 0.0);
    EXPECT_LE(trip - below, 3 * h + 1e-9);
    ASSERT_TRUE(r.run(trip + 0.02, h, steady(1.0)));
    EXPECT_LT(at(r, b_Fr), 1e-9);
    EXPECT_LT(std::abs(at(r, b_Ip)), 1e-9);
    ASSERT_TRUE(r.run(trip + 1.9, 0.01, steady(1.0)));
    EXPECT_LT(at(r, b_Fr), 1e-9);
    ASSERT_TRUE(r.run(trip + 7.0, 0.01, steady(1.0)));
    EXPECT_NEAR(at(r, b_Fr), 0.5, 0.02);
    ASSERT_TRUE(r.run(trip + 12.5, 0.01, steady(1.0)));
    EXPECT_NEAR(at(r, b_Fr), 1.0, 1e-9);
    EXPECT_NEAR(at(r, b_Ip), 0.6, 1e-6);
  }
  {
    ModelRun r = started_pv();
    double trip = -1.0;
    ASSERT_TRUE(r.run(0.4, h, steps(1.0, 0.1, 0.2, 0.3, 1.0), [&] {
      if (trip < 0.0 && at(r, v_LvrtOk) == 0.0) trip = r.t;
    }));
    ASSERT_GT(trip, 0.0);
    EXPECT_NEAR(at(r, v_Fr), 0.0, 1e-12);
    double back = -1.0;
    ASSERT_TRUE(r.run(trip + 2.5, h, steady(1.0), [&] {
      if (back < 0.0 && at(r, v_Fr) > 0.5) {
        back = r.t;
        EXPECT_NEAR(at(r, v_Fr), 1.0, 1e-12);
      }
      if (back < 0.0) {
        EXPECT_NEAR(at(r, v_Fr), 0.0, 1e-12) << r.t;
      }
    }));
    EXPECT_NEAR(back, trip + 2.0, 3 * h);
  }
}

// The ride-through curve: a dip that ends before the curve is crossed
// resets the timer, so two such dips do not add up; with LVopt = 0 the
// curve has no flat part, so a dip to 0.4 pu trips at once instead of after
// tLV1.
TEST_F(InverterModels, RideThroughCurve) {
  const double h = 0.005;
  for (const bool pv : {false, true}) {
    SCOPED_TRACE(pv ? "PV" : "IBG");
    const int timer = pv ? int{v_tLv} : int{b_tLv}, ok = pv ? int{v_LvrtOk} : int{b_LvrtOk};
    // 0.7 pu crosses the sloped part after 1.5 + (0.5 - 1.5) 0.15/0.35 = 1.07 s.
    ModelRun r = pv ? started_pv() : started_ibg();
    ASSERT_TRUE(r.run(1.3, h, steps(1.0, 0.1, 0.7, 0.8, 1.0)));
    EXPECT_EQ(at(r, timer), 0.0);
    ASSERT_TRUE(r.run(2.5, h, steps(1.0, 1.3, 0.7, 2.2, 1.0)));
    EXPECT_EQ(at(r, ok), 1.0);
    ASSERT_TRUE(r.run(3.8, h, steps(1.0, 2.5, 0.7, 4.0, 1.0)));
    EXPECT_EQ(at(r, ok), 0.0);

    for (const double lvopt : {1.0, 0.0}) {
      ModelRun u = pv ? started_pv(pv_data({{31, lvopt}})) : started_ibg(ibg_data({{31, lvopt}}));
      double trip = -1.0;
      ASSERT_TRUE(u.run(0.6, h, steps(1.0, 0.1, 0.4, 0.6, 1.0), [&] {
        if (trip < 0.0 && at(u, ok) == 0.0) trip = u.t;
      }));
      // The measured voltage (lag Tm = 20 ms) passes 0.5 some 40 ms after the
      // step; the trip follows at the next updates.
      if (lvopt == 1.0) {
        EXPECT_GT(trip, 0.1 + 0.2);
        EXPECT_LT(trip, 0.1 + 0.2 + 0.08);
      } else {
        EXPECT_GT(trip, 0.1);
        EXPECT_LT(trip, 0.1 + 0.08);
      }
    }
  }
}

namespace {

// A bus voltage of 1 pu turning at df Hz from t0 on.
convtest::Voltage turning(double df, double t0 = 0.0) {
  return [=](double t) { return polar(1.0, 0.2 + 2.0 * std::numbers::pi * df * std::max(t - t0, 0.0)); };
}

}  // namespace

// Permanent trips: once the voltage reaches Vhtrip (IBG on its measured
// voltage, PV on the unfiltered one) or the filtered frequency leaves
// [fltrip, fhtrip], both currents stay 0 whatever follows.
TEST_F(InverterModels, PermanentTrips) {
  const double h = 0.005;
  struct Case {
    bool pv;
    convtest::Voltage event;
    int flag;
  };
  const Case cases[] = {
      {false, steps(1.0, 0.1, 1.25, 0.2, 1.0), b_Fvh},
      {true, steps(1.0, 0.1, 1.25, 0.2, 1.0), v_Fvh},
      {false, turning(2.5), b_Ffh},
      {true, turning(2.5), v_Ffh},
      {false, turning(-3.0), b_Ffl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pv ? "PV " : "IBG ") + std::to_string(c.flag));
    ModelRun r = c.pv ? started_pv() : started_ibg();
    ASSERT_TRUE(r.run(3.0, h, c.event));
    EXPECT_EQ(at(r, c.flag), 0.0);
    ASSERT_TRUE(r.run(6.0, h, steady(1.0)));
    EXPECT_EQ(at(r, c.flag), 0.0);
    EXPECT_NEAR(at(r, c.pv ? int{v_Ip} : int{b_Ip}), 0.0, 1e-9);
    EXPECT_NEAR(at(r, c.pv ? int{v_Iq} : int{b_Iq}), 0.0, 1e-9);
  }

  // PV's over-voltage trip reads the terminal voltage at once: a 1 ms
  // excursion, which its 20 ms measurement barely sees, trips it.
  ModelRun pv = started_pv();
  ASSERT_TRUE(pv.run(0.102, 0.001, steps(1.0, 0.1, 1.25, 0.101, 1.0)));
  ASSERT_TRUE(pv.run(0.2, 0.001, steady(1.0)));
  EXPECT_EQ(at(pv, v_Fvh), 0.0);
  ModelRun ibg = started_ibg();
  ASSERT_TRUE(ibg.run(0.102, 0.001, steps(1.0, 0.1, 1.25, 0.101, 1.0)));
  ASSERT_TRUE(ibg.run(0.2, 0.001, steady(1.0)));
  EXPECT_EQ(at(ibg, b_Fvh), 1.0);
}

// Over-frequency: above fdP the power order drops by P0 kdP (fm - fdP)/FNOM;
// once fm has reached fhold the reduction is held at its largest, so a
// falling frequency no longer restores the power. At 50 Hz, and at 60 Hz
// with every threshold moved by 10 Hz.
TEST_F(InverterModels, OverFrequencyReduction) {
  for (const double fnom : {50.0, 60.0}) {
    FREQUENCY_mp_FNOM = fnom;
    const double shift = fnom - 50.0, P0 = 0.6, kdP = 20.0, fdP = 50.2 + shift;
    for (const bool pv : {false, true}) {
      SCOPED_TRACE(std::string(pv ? "PV " : "IBG ") + std::to_string(fnom));
      const std::initializer_list<std::pair<int, double>> moved = {{15, 47.5 + shift}, {16, 52.0 + shift},
                                                                  {17, fdP}, {19, 51.0 + shift}};
      ModelRun r = pv ? started_pv(pv_data(moved)) : started_ibg(ibg_data(moved));
      const int fm = pv ? int{v_fm} : int{b_fm}, order = pv ? int{v_Pord} : int{b_Pord};
      // Up by 0.4 Hz: 0.2 Hz above fdP, below fhold.
      ASSERT_TRUE(r.run(8.0, 0.01, turning(0.4, 0.1)));
      EXPECT_NEAR(at(r, fm), fnom + 0.4, 1e-3);
      EXPECT_NEAR(at(r, order), P0 - P0 * kdP * (at(r, fm) - fdP) / fnom, 1e-9);
      // Up to fhold + 0.3 Hz, then back down to fhold + 0.1: the order keeps
      // the reduction reached at the top.
      ASSERT_TRUE(r.run(16.0, 0.01, [&](double t) {
        return polar(1.0, 0.2 + 2.0 * std::numbers::pi * (0.4 * 7.9 + 1.3 * (t - 8.0)));
      }));
      const double top = P0 - P0 * kdP * (at(r, fm) - fdP) / fnom;
      EXPECT_NEAR(at(r, fm), fnom + 1.3, 1e-3);
      EXPECT_NEAR(at(r, order), top, 1e-6);
      ASSERT_TRUE(r.run(24.0, 0.01, [&](double t) {
        return polar(1.0, 0.2 + 2.0 * std::numbers::pi * (0.4 * 7.9 + 1.3 * 8.0 + 1.1 * (t - 16.0)));
      }));
      EXPECT_NEAR(at(r, fm), fnom + 1.1, 1e-3);
      EXPECT_NEAR(at(r, order), top, 1e-6);
    }
  }
}

// A current response below 1 ms is instantaneous: after mode 3 Tg reads 0
// and the limits are the largest doubles (PV's rise rate too), and the
// currents follow their commands without lag at every step.
TEST_F(InverterModels, InstantaneousCurrents) {
  ModelRun ibg = started_ibg(ibg_data({{4, 0.0005}}));
  EXPECT_EQ(ibg.prm[3], 0.0);
  EXPECT_EQ(ibg.p("Uplim"), renewable::largest);
  EXPECT_EQ(ibg.p("ratemax"), renewable::largest);
  ModelRun pv = started_pv(pv_data({{4, 0.0005}}));
  EXPECT_EQ(pv.prm[3], 0.0);
  EXPECT_EQ(pv.prm[2], renewable::largest);  // rIp
  EXPECT_EQ(pv.p("Uplim"), renewable::largest);
  ibg.p("Pext") -= 0.3;  // the order rises by 0.3
  pv.p("Pext") += 0.3;
  const convtest::Voltage dip = steps(1.0, 0.1, 0.85, 0.3, 1.0);
  ASSERT_TRUE(ibg.run(0.6, 0.01, dip, [&] {
    EXPECT_NEAR(at(ibg, b_IpLag), at(ibg, b_Ipcmd), 1e-9) << ibg.t;
    EXPECT_NEAR(at(ibg, b_IqLag), at(ibg, b_Iqcmd), 1e-9) << ibg.t;
  }));
  EXPECT_NEAR(ibg.obs("Pgen"), 0.9, 1e-6);
  ASSERT_TRUE(pv.run(0.6, 0.01, dip, [&] {
    EXPECT_NEAR(at(pv, v_Ip), at(pv, v_IpOrd), 1e-9) << pv.t;
    EXPECT_NEAR(at(pv, v_Iq), at(pv, v_IqOrd), 1e-9) << pv.t;
  }));
  EXPECT_NEAR(pv.obs("Pgen"), 0.9, 1e-6);
}

// PV during a dip below 0.9 pu cuts the active current by kdip before its
// lag, scales its reactive reference by 1 - kdip and takes reactive
// priority; above 1.1 pu its reactive reference is 0. Its frequency
// estimate reads the bus angle only, not the island's speed.
TEST_F(InverterModels, PhotovoltaicSpecifics) {
  const double kdip = 0.3;
  ModelRun r = started_pv();
  // The reference is the load flow's reactive current at the terminal,
  // positive when delivering.
  const double iq0 = r.p("Iqref");
  EXPECT_NEAR(iq0, r.obs("Qreal") / r.obs("Vt"), 1e-12);
  EXPECT_GT(iq0, 0.1);
  ASSERT_TRUE(r.run(0.3, 0.005, steady(0.85)));
  EXPECT_NEAR(at(r, v_dipF), 1.0 - kdip, 1e-15);
  EXPECT_EQ(at(r, v_Pprio), 0.0);
  EXPECT_NEAR(at(r, v_IqrefUse), (1.0 - kdip) * iq0, 1e-12);
  EXPECT_NEAR(at(r, v_IpOrd), (1.0 - kdip) * at(r, v_Ipcmd), 1e-12);
  ASSERT_TRUE(r.run(0.6, 0.005, steady(1.15)));
  EXPECT_NEAR(at(r, v_IqrefUse), 0.0, 1e-15);

  ModelRun still = started_pv();
  still.omega = 1.01;
  ASSERT_TRUE(still.run(2.0, 0.01, steady(1.0)));
  EXPECT_NEAR(at(still, v_fm), 50.0, 1e-9);
}

// Ten seconds at the load-flow voltage change nothing: PV, which no record
// reaches, is checked here on its own, IBG also in a whole run.
TEST_F(InverterModels, SteadyForTenSeconds) {
  for (const bool pv : {false, true}) {
    ModelRun r = pv ? started_pv() : started_ibg();
    const std::vector<double> x0 = r.x;
    const std::vector<std::int32_t> z0 = r.z;
    ASSERT_TRUE(r.run(10.0, 0.05, steady(1.0)));
    EXPECT_EQ(r.z, z0);
    for (int i = 0; i < r.nbx; ++i) EXPECT_NEAR(r.x[i], x0[i], 1e-9) << (pv ? "PV x" : "IBG x") << i + 1;
  }
}
