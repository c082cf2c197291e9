// The wind-turbine and battery injectors assembled from the shared control
// blocks: the block primitives, the numbering of each model, and the
// behaviour of the type-4 turbine driven on its own against a prescribed
// bus voltage, checked against what the block diagram gives by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "builtin_model_cases.hpp"
#include "components/converter_models.hpp"
#include "components/functions_in_models.hpp"
#include "converter_test_support.hpp"
#include "renewable_test_data.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "support/log_capture.hpp"

using convtest::ModelRun;
using convtest::Phasor;
using convtest::polar;
using testsupport::LogCapture;
using renewtest::wt4_data;

namespace {

const std::vector<std::string> wt4_parameters = {
    "SNOM",     "Rc",       "Xc",        "vcompFlag", "Kc",      "Tfltr",   "RefFlag",   "dbd",        "emax",
    "emin",     "Kp",       "Ki",        "Qmax",      "Qmin",    "Tft",     "Tfv",       "vfrz",       "Tp",
    "fdbd1",    "fdbd2",    "Ddn",       "Dup",       "femax",   "femin",   "kpg",       "kig",        "Pmax",
    "Pmin",     "Tlag",     "FreqFlag",  "Tmesf",     "QextFlag", "Ht",     "Hg",        "wo",         "Dshaft",
    "Kshaft",   "vdip",     "vup",       "Trv",       "vref0",   "vref1",   "dbd1",      "dbd2",       "kqv",
    "Iqh1",     "Iql1",     "qmax",      "qmin",      "vmax",    "vmin",    "kqp",       "kqi",        "kvp",
    "kvi",      "Tiq",      "vq1",       "Iq1",       "vq2",     "Iq2",     "vq3",       "Iq3",        "vq4",
    "Iq4",      "vp1",      "Ip1",       "vp2",       "Ip2",     "vp3",     "Ip3",       "vp4",        "Ip4",
    "dPmax",    "dPmin",    "pmax",      "pmin",      "Tpord",   "Imax",    "Thld",      "Thld2",      "Iqfrz",
    "PFFlag",   "vFlag",    "QFlag",     "PQFlag",    "PFlag",   "Iqrmax",  "Iqrmin",    "Tg",         "vtmax",
    "accel",    "QMIN",     "lvpnt0",    "lvpnt1",    "Brkpt",   "zerox",   "Lvpl1",     "Lvplsw",     "rrpwr",
    "vPLL",     "kpPLL",    "kiPLL",     "wrefPLL",   "Qextini", "Prefini", "vref",      "vto",        "Peo",
    "Qgeno",    "vconxo",   "vconyo",    "vcono",     "Qref",    "Plantpref", "Freqref", "Tmo",        "pfaref",
    "vq1Left",  "vq4Right", "vp1Left",   "vp4Right",  "BrkptRight", "lvpnt0Left", "lvpnt1Rght", "IqrminF",
    "IqrmaxF",  "vx0",      "vy0",       "PLLPhsAgl0", "UPlim",  "DOWNlim"};

// Ipmax's slot: its rate starts at 1, its consistent value 0 coming with
// the first solution.
const std::vector<int> ipmax_rate = {86};

const builtin_cases::RegisterInjectorCases wt4_cases{
    {
        {"WT4", "WT4", wt4_data(), {1.01, 0.2, 0.5, 0.1, 100.0}, true, ipmax_rate},
        // Outside (-90, 90) degrees the PLL starts on the bus angle itself.
        {"WT4 at a bus angle of 120 degrees", "WT4", wt4_data(), {1.0, 2.0 * std::numbers::pi / 3.0, 0.45, -0.05, 100.0},
         true, ipmax_rate},
        {"WT4 of 50 MVA, active priority, speed-multiplied order", "WT4",
         wt4_data({{1, 50}, {85, 1}, {86, 1}}), {0.98, -0.3, 0.3, 0.05, 100.0}, true, ipmax_rate},
        // Instantaneous currents, power order and Tiq path, algebraic rotor
        // and output lead-lag.
        {"WT4 static blocks", "WT4", wt4_data({{16, 0}, {33, 0.001}, {56, 0}, {77, 0}, {89, 0.0005}}),
         {1.02, -0.1, 0.6, 0.0, 100.0}, true, ipmax_rate},
    },
    {{"WT4", 164, 55, 103, 28, 2, 1, wt4_parameters,
      {"Qgen", "Pe", "vt", "Qext", "Pref", "Freq", "vcon", "vref", "Qbranch", "Qref", "Pbranch", "Plantpref", "Tmo",
       "Te", "wg", "Iqinj", "Iqcmd", "Ipcmd", "Iqmax", "Iqmin", "Ipmax", "Iqf", "Ipf", "Iq", "Ip", "x59", "pfaref"}}}};

using RenewableModels = convtest::ModelEnvironment;

// A unit of the default data started at 1.01 pu, 0.2 rad, 0.5 + j0.1.
ModelRun started_wt4(std::vector<double> data = wt4_data(), double V = 1.01) {
  ModelRun r("WT4", std::move(data));
  EXPECT_TRUE(r.initialise(V, 0.2, 0.5, 0.1));
  return r;
}

double state(const ModelRun& r, renewable::sig::Id s) { return r.x[renewable::wt4_layout().state[s] - 1]; }

}  // namespace

// --- Block primitives ----------------------------------------------------------

TEST(RenewableBlocks, SwitchesLimitersAndSelectors) {
  using namespace renewable;
  // A flag of 0.7 selects the first input in the dynamics; mode 3's exact
  // test F = 1 takes the second.
  EXPECT_EQ(switch_position(flag_signal(0.7)), 1);
  EXPECT_EQ(FUNCTIONS_IN_MODELS_mp_SWITCH(10.0, 20.0, 0.7), 20.0);
  EXPECT_EQ(switch_position(flag_signal(0.0)), 2);
  EXPECT_EQ(FUNCTIONS_IN_MODELS_mp_SWITCH(10.0, 20.0, 1.0), 10.0);

  // A windup limiter at its upper limit is released only once its input is
  // strictly back inside.
  std::int32_t z = windup_start(1.2, 0.0, 1.0);
  EXPECT_EQ(z, 1);
  windup_update(z, 1.0, 0.0, 1.0);
  EXPECT_EQ(z, 1);
  windup_update(z, 0.999, 0.0, 1.0);
  EXPECT_EQ(z, 0);
  // A limit is reached beyond a margin of 1e-6; with crossed limits the
  // test order decides.
  std::int32_t near = 0;
  windup_update(near, 1.0 + 5e-7, 0.0, 1.0);
  EXPECT_EQ(near, 0);
  windup_update(near, 1.0 + 2e-6, 0.0, 1.0);
  EXPECT_EQ(near, 1);
  std::int32_t up = 0, down = 0;
  windup_update(up, 0.5, 1.0, 0.0, First::upper);
  windup_update(down, 0.5, 1.0, 0.0, First::lower);
  EXPECT_EQ(up, 1);
  EXPECT_EQ(down, -1);

  // A minimum selector with equal inputs keeps its position.
  for (std::int32_t start : {1, 2}) {
    std::int32_t m = start;
    min_update(m, 0.7, 0.7);
    EXPECT_EQ(m, start);
  }
  std::int32_t m = 1;
  min_update(m, 0.7, 0.6);
  EXPECT_EQ(m, 2);
  min_update(m, 0.7, 0.8);
  EXPECT_EQ(m, 1);

  // A non-windup integrator held at a limit resumes when its rate turns.
  std::int32_t n = nonwindup_start(1.5, 0.0, 1.0);
  EXPECT_EQ(n, 1);
  nonwindup_update(n, 1.0, 0.0, 0.0, 1.0, First::lower);
  EXPECT_EQ(n, 1);
  nonwindup_update(n, 1.0, -0.1, 0.0, 1.0, First::lower);
  EXPECT_EQ(n, 0);

  // The bypass threshold is single-precision 0.005.
  EXPECT_TRUE(bypassed(0.004));
  EXPECT_TRUE(bypassed(0.0049999));
  EXPECT_FALSE(bypassed(0.005));
}

// At every break point the segment chosen from u and the segment formula
// give the value of the routines mode 3 uses.
TEST(RenewableBlocks, CharacteristicsAgreeWithTheInitialRoutines) {
  const renewable::Curve<4> vdl{{0.2, 0.5, 0.9, 1.2}, {0.6, 0.9, 1.1, 1.05}, -0.8, 2.2};
  for (double u : {-1.0, -0.8, 0.0, 0.2, 0.35, 0.5, 0.9, 1.0, 1.2, 2.2, 3.0}) {
    const double expected = FUNCTIONS_IN_MODELS_mp_FCNVDLSBATTERY(0.2, 0.5, 0.9, 1.2, 0.6, 0.9, 1.1, 1.05, u);
    EXPECT_NEAR(vdl.on_segment(vdl.segment(u), u), expected, 1e-15) << u;
  }
  // At a break point the segments on either side meet.
  for (double u : vdl.x) {
    const std::int32_t k = vdl.segment(u);
    EXPECT_NEAR(vdl.on_segment(k - 1, u), vdl.on_segment(k, u), 1e-15) << u;
  }
  EXPECT_EQ(vdl.segment(0.1), 1);
  EXPECT_EQ(vdl.segment(0.2), 2);
  EXPECT_EQ(vdl.segment(1.19), 4);
  EXPECT_EQ(vdl.segment(1.2), 5);

  const renewable::Curve<2> ramp{{0.4, 0.8}, {0.0, 1.0}, -0.6, 1.8};
  for (double u : {0.0, 0.4, 0.5, 0.8, 1.0})
    EXPECT_NEAR(ramp.on_segment(ramp.segment(u), u), FUNCTIONS_IN_MODELS_mp_FCNX57BATTERY(u, 0.4, 0.8), 1e-15) << u;
}

// Every state of the type-4 numbering belongs to one signal, every slot
// defines one, and the discrete variables are 1 to 55 once each.
TEST(RenewableBlocks, TheTypeFourNumberingIsOneToOne) {
  const renewable::Layout& L = renewable::wt4_layout();
  std::multiset<int> states, slots, zs;
  for (int s = 0; s < renewable::sig::count; ++s) {
    if (L.slot[s] == 0) continue;
    states.insert(L.state[s]);
    slots.insert(L.slot[s]);
    if (L.zvar[s] != 0) zs.insert(L.zvar[s]);
  }
  for (int k = 1; k <= 164; ++k) {
    EXPECT_EQ(states.count(k), 1u) << "state " << k;
    EXPECT_EQ(slots.count(k), 1u) << "slot " << k;
  }
  for (int k = 1; k <= 55; ++k) EXPECT_EQ(zs.count(k), 1u) << "z" << k;
  EXPECT_EQ(states.size(), 164u);
  EXPECT_EQ(zs.size(), 55u);
  EXPECT_EQ(L.state[renewable::sig::Pref], L.state[renewable::sig::Prefo]);
  EXPECT_EQ(L.parameter_names.size(), 131u);
}

// --- The type-4 turbine driven on its own ---------------------------------------

namespace {

using namespace renewable::sig;

// A steady bus voltage of magnitude V at the start angle 0.2 rad.
convtest::Voltage at(double V) {
  return [V](double) { return polar(V, 0.2); };
}

}  // namespace

// A dip below vdip: the dip current during it, then the hold that Thld
// selects for |Thld| seconds, then none; the electrical-control integrators
// and the power order stand still during the dip, the plant's reactive
// integrator while vt < vfrz; Ipmax stays held until |Thld2| after the dip.
TEST_F(RenewableModels, DipCurrentHoldAndFrozenIntegrators) {
  const double h = 0.005, t_dip = 0.2, t_clear = 0.4, v_after = 0.92;
  for (const double thld : {0.5, -0.5}) {
    SCOPED_TRACE(thld);
    ModelRun r = started_wt4(wt4_data({{79, thld}}));
    ASSERT_TRUE(r.run(t_dip, h, at(1.01)));
    const std::vector<double> before = r.x;
    const convtest::Voltage dip = [&](double t) { return polar(t <= t_clear + 1e-9 ? 0.5 : v_after, 0.2); };
    ASSERT_TRUE(r.run(1.5, h, dip, [&] {
      const double t = r.t, iqinj = state(r, Iqinj), lim = state(r, IqinjLim);
      if (t <= t_clear + 1e-9) {
        EXPECT_NEAR(iqinj, lim, 1e-9) << t;
        for (renewable::sig::Id held : {x51, x52, x41, Pord, PCInt})
          EXPECT_NEAR(state(r, held), before[renewable::wt4_layout().state[held] - 1], 1e-9) << t << " " << held;
      } else if (t > t_clear + 2 * h && t < t_clear + std::abs(thld) - h) {
        EXPECT_NEAR(iqinj, thld > 0 ? 0.1 : lim, 1e-9) << t;
      } else if (t > t_clear + std::abs(thld) + 3 * h) {
        EXPECT_NEAR(iqinj, 0.0, 1e-12) << t;
      }
      // Ipmax keeps its pre-dip value, then tracks again |Thld2| = 0.3 s
      // after the dip, two updates later (sequence, then hold switch).
      if (t > t_dip + h && t < t_clear + 0.3 - h) {
        EXPECT_NEAR(state(r, Ipmax), before[renewable::wt4_layout().state[Ipmax] - 1], 1e-12) << t;
      }
      if (t > t_clear + 0.3 + 4 * h) {
        EXPECT_NEAR(state(r, Ipmax), state(r, IpmaxV), 1e-9) << t;
      }
    }));
    // The dip current by hand: kqv (vref0 - v - dbd2) within [Iql1, Iqh1],
    // and the voltage-dependent limit VDL2 at 0.92 pu.
    EXPECT_NEAR(state(r, IqinjLim), 2.0 * (1.0 - v_after - 0.05), 1e-6);
    EXPECT_NEAR(state(r, IpmaxV), 0.8 + 0.3 * (v_after - 0.5) / 0.5, 1e-6);
  }
}

// With FreqFlag = PFlag = 0 the power order follows a change of Prefini at
// the rate dPmax: at once with Tpord = 0, behind a lag of Tpord otherwise.
TEST_F(RenewableModels, PowerOrderRampsAtItsRateLimit) {
  const double h = 0.01, t0 = 0.1, rate = 0.05;
  for (const double tpord : {0.0, 0.2}) {
    SCOPED_TRACE(tpord);
    ModelRun r = started_wt4(wt4_data({{30, 0}, {73, rate}, {77, tpord}}));
    ASSERT_TRUE(r.run(t0, h, at(1.01)));
    const double p0 = state(r, Pord);
    r.p("Prefini") += 0.1;
    ASSERT_TRUE(r.run(t0 + 1.5, h, at(1.01)));
    // A lag's steady error behind a ramp is the rate times its time constant.
    EXPECT_NEAR(state(r, Pord), p0 + rate * (1.5 - tpord), 1e-4);
    if (tpord == 0.0) {
      EXPECT_NEAR(state(r, Pord), p0 + rate * 1.5, 1e-9);
    }
    ASSERT_TRUE(r.run(t0 + 2.0 + tpord * 20.0, h, at(1.01)));
    EXPECT_NEAR(state(r, Pord), p0 + 0.1, 1e-7);
  }
}

// A bus voltage rotating steadily at df Hz reads as Freq = wref + df/FNOM
// once the measurement filter has settled; Tmesf below 0.05 s acts as 0.05;
// the reference is the island's speed in the centre-of-inertia frame only.
TEST_F(RenewableModels, FrequencyMeasuredFromTheVoltagePhase) {
  struct Case {
    double fnom, df, tmesf, coi_speed;
    const char* frame;
    double expected;
  };
  const Case cases[] = {
      {50.0, 0.5, 0.1, 1.0, "COI", 1.01},  {60.0, 0.6, 0.1, 1.0, "COI", 1.01},
      {50.0, 0.5, 0.0, 1.02, "COI", 1.03}, {50.0, 0.5, 0.0, 1.02, "SYN", 1.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fnom) + " " + c.frame);
    FREQUENCY_mp_FNOM = c.fnom;
    FREQUENCY_mp_OMEGACOI[3][1] = c.coi_speed;
    SETTINGS_mp_OMEGA_REF.assign(c.frame);
    ModelRun r = started_wt4(wt4_data({{30, 0}, {31, c.tmesf}}));
    const double w = 2.0 * std::numbers::pi * c.df;
    ASSERT_TRUE(r.run(1.5, 0.005, [&](double t) { return polar(1.01, 0.2 + w * t); }));
    EXPECT_NEAR(state(r, Freq), c.expected, 1e-6);
  }

  // Tmesf = 0 and 0.04 give the 0.05 s filter exactly; 0.1 s does not.
  FREQUENCY_mp_FNOM = 50.0;
  FREQUENCY_mp_OMEGACOI[3][1] = 1.0;
  SETTINGS_mp_OMEGA_REF.assign("COI");
  auto early = [&](double tmesf) {
    ModelRun r = started_wt4(wt4_data({{30, 0}, {31, tmesf}}));
    EXPECT_TRUE(r.run(0.05, 0.005, [&](double t) { return polar(1.01, 0.2 + std::numbers::pi * t); }));
    return state(r, Freq);
  };
  const double at_005 = early(0.05);
  EXPECT_EQ(early(0.0), at_005);
  EXPECT_EQ(early(0.04), at_005);
  EXPECT_GT(std::abs(early(0.1) - at_005), 1e-4);
}

// At a bus angle of 120 degrees the PLL starts on that angle and the unit
// stays at its operating point.
TEST_F(RenewableModels, StartsSteadyAtAnyBusAngle) {
  const double theta = 2.0 * std::numbers::pi / 3.0;
  ModelRun r("WT4", wt4_data());
  ASSERT_TRUE(r.initialise(1.0, theta, 0.45, -0.05));
  EXPECT_NEAR(r.p("PLLPhsAgl0"), theta, 1e-15);
  EXPECT_NEAR(state(r, Ipcmd), 0.45, 1e-12);
  const std::vector<double> x0 = r.x;
  const std::vector<std::int32_t> z0 = r.z;
  ASSERT_TRUE(r.run(0.5, 0.01, [&](double) { return polar(1.0, theta); }));
  EXPECT_EQ(r.z, z0);
  for (int i = 0; i < r.nbx; ++i) {
    if (i + 1 == renewable::wt4_layout().state[IpmaxRate]) continue;
    EXPECT_NEAR(r.x[i], x0[i], 1e-9) << "x" << i + 1;
  }
}

// Data that give no finite initial state, and an initial point outside the
// control's limits, are refused with the unit's name; the model returns.
TEST_F(RenewableModels, RefusedInitialPoints) {
  struct Case {
    std::vector<double> data;
    double V;
    const char* text;
  };
  const Case cases[] = {
      {wt4_data({{35, 0}}), 1.01, "Injector INJ_TEST: wo = 0 gives no initial torque"},
      {wt4_data({{37, 0}}), 1.01, "Injector INJ_TEST: Kshaft = 0 gives no initial shaft twist"},
      {wt4_data({{93, 1.02}, {94, 1.1}}), 1.01,
       "Injector INJ_TEST: initial voltage at or below lvpnt0: the active current has no initial value"},
      {wt4_data({{69, 1.0}, {70, 0.3}}), 1.01, "Battery initiated with wrong value of Ip INJ_TEST"},
      {wt4_data({{62, 0.05}, {64, 0.05}}), 1.01, "Battery initiated with wrong value of Iq INJ_TEST"},
      {wt4_data({{38, 1.02}}), 1.01, "Battery initiated with a voltage dip INJ_TEST"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    ModelRun r("WT4", c.data);
    EXPECT_FALSE(r.initialise(c.V, 0.2, 0.5, 0.1)) << c.text;
    EXPECT_NE(log.text().find(std::string(c.text) + "\n"), std::string::npos) << log.text();
  }
  LogCapture log;
  ModelRun r("WT4", wt4_data({{82, 1}}));
  EXPECT_FALSE(r.initialise(1.0, 0.0, 0.0, 0.2));
  EXPECT_NE(log.text().find("power-factor control needs a non-zero initial active power"), std::string::npos);
}

// The square roots of the current headroom and the division by the filtered
// voltage stay finite beyond their ranges.
TEST_F(RenewableModels, HeadroomBeyondTheRatingStaysFinite) {
  ModelRun r = started_wt4(wt4_data({{85, 1}}));
  std::vector<double> at = r.x;
  const auto& L = renewable::wt4_layout();
  at[L.state[Ipcmd] - 1] = at[L.state[IpcmdP] - 1] = 1.1 * 1.2;
  at[L.state[vtf] - 1] = 0.0;
  for (double f : r.residuals(at, r.v)) EXPECT_TRUE(std::isfinite(f));
  EXPECT_NEAR(r.residuals(at, r.v)[L.slot[IqmaxP] - 1], at[L.state[IqmaxP] - 1], 1e-15);
}

// Time constants: below 0.005 s a bypassed lag passes its input through,
// 0.005 s itself is dynamic; a current response below 0.001 s becomes
// instantaneous and loses its rate limits, and Iq then follows Iqcmd at
// every step of a voltage change.
TEST_F(RenewableModels, SmallTimeConstants) {
  const auto& L = renewable::wt4_layout();
  for (const double tiq : {0.004, 0.005}) {
    ModelRun r = started_wt4(wt4_data({{56, tiq}, {84, 0}}));
    const int k = L.slot[x41] - 1;
    EXPECT_EQ(r.eqtyp[k], tiq < 0.005 ? 0 : L.state[x41]);
    ASSERT_TRUE(r.run(0.2, 0.01, at(0.97)));
    if (tiq < 0.005) {
      EXPECT_NEAR(state(r, x41), state(r, x39), 1e-12);
    } else {
      EXPECT_GT(std::abs(state(r, x41) - state(r, x39)), 1e-6);
    }
  }

  ModelRun r = started_wt4(wt4_data({{89, 0.0005}}));
  EXPECT_EQ(r.p("Tg"), 0.0);
  EXPECT_EQ(r.p("UPlim"), renewable::largest);
  EXPECT_EQ(r.p("DOWNlim"), -renewable::largest);
  EXPECT_EQ(r.p("IqrmaxF"), renewable::largest);
  EXPECT_EQ(r.eqtyp[L.slot[Ip] - 1], 0);
  EXPECT_EQ(r.eqtc[L.slot[Iq] - 1], 0.0);
  ASSERT_TRUE(r.run(0.3, 0.01, [](double t) { return polar(t < 0.1 ? 1.01 : 0.95, 0.2); }, [&] {
    EXPECT_NEAR(state(r, Iq), state(r, Iqcmd), 1e-9) << r.t;
    EXPECT_NEAR(state(r, Ip), state(r, Ipcmd), 1e-9) << r.t;
  }));
}
