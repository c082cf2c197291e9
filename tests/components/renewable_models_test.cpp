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

const std::vector<std::string> wt3_parameters = {
    "SNOM", "Rc", "Xc", "vcompFlag", "Kc", "Tfltr", "RefFlag", "dbd", "emax", "emin", "Kp", "Ki", "Qmax", "Qmin",
    "Tft", "Tfv", "vfrz", "Tp", "fdbd1", "fdbd2", "Ddn", "Dup", "femax", "femin", "kpg", "kig", "Pmax", "Pmin",
    "Tlag", "FreqFlag", "Tmesf", "QextFlag", "Twref", "Kip", "Kpp", "Temax", "Temin", "p1", "spd1", "p2", "spd2",
    "p3", "spd3", "p4", "spd4", "Tflag", "Kcc", "Kiw", "Kpw", "ThetaMin", "ThetaMax", "Ttheta", "Kic", "Kpc",
    "dThetaMin", "dThetaMax", "Ka", "Thetao", "Ht", "Hg", "Dshaft", "Kshaft", "vdip", "vup", "Trv", "vref0",
    "vref1", "dbd1", "dbd2", "kqv", "Iqh1", "Iql1", "qmax", "qmin", "vmax", "vmin", "kqp", "kqi", "kvp", "kvi",
    "Tiq", "vq1", "Iq1", "vq2", "Iq2", "vq3", "Iq3", "vq4", "Iq4", "vp1", "Ip1", "vp2", "Ip2", "vp3", "Ip3", "vp4",
    "Ip4", "dPmax", "dPmin", "pmax", "pmin", "Tpord", "Imax", "Thld", "Thld2", "Iqfrz", "PFFlag", "vFlag", "QFlag",
    "PQFlag", "PFlag", "Iqrmax", "Iqrmin", "Tg", "vtmax", "accel", "QMIN", "lvpnt0", "lvpnt1", "Brkpt", "zerox",
    "Lvpl1", "Lvplsw", "rrpwr", "vPLL", "kpPLL", "kiPLL", "wrefPLL", "Qextini", "Prefini", "vref", "wo", "vto",
    "Peo", "Qgeno", "vconxo", "vconyo", "vcono", "Qref", "Plantpref", "Freqref", "p1Left", "p4Rght", "Pmo",
    "pfaref", "vq1Left", "vq4Right", "vp1Left", "vp4Right", "BrkptRight", "lvpnt0Left", "lvpnt1Rght", "IqrminF",
    "IqrmaxF", "vx0", "vy0", "PLLPhsAgl0", "UPlim", "DOWNlim"};

const std::vector<std::string> bess_parameters = {
    "SNOM", "Rc", "Xc", "vcompFlag", "Kc", "Tfltr", "RefFlag", "dbd", "emax", "emin", "Kp", "Ki", "Qmax", "Qmin",
    "Tft", "Tfv", "vfrz", "Tp", "fdbd1", "fdbd2", "Ddn", "Dup", "femax", "femin", "kpg", "kig", "Pmax", "Pmin",
    "Tlag", "FreqFlag", "Tmesf", "QextFlag", "vdip", "vup", "Trv", "vref0", "dbd1", "dbd2", "kqv", "Iqh1", "Iql1",
    "qmax", "qmin", "vmax", "vmin", "kqp", "kqi", "kvp", "kvi", "Tiq", "vq1", "Iq1", "vq2", "Iq2", "vq3", "Iq3",
    "vq4", "Iq4", "vp1", "Ip1", "vp2", "Ip2", "vp3", "Ip3", "vp4", "Ip4", "Paux", "CapBat", "SOCini", "SOCmax",
    "SOCmin", "dPmax", "dPmin", "pmax", "pmin", "Tpord", "Imax", "PFFlag", "vFlag", "QFlag", "PQFlag", "Iqrmax",
    "Iqrmin", "Tg", "vtmax", "accel", "QMIN", "lvpnt0", "lvpnt1", "Brkpt", "zerox", "Lvpl1", "Lvplsw", "rrpwr",
    "vPLL", "kpPLL", "kiPLL", "wrefPLL", "Qextini", "Prefini", "vref", "vto", "Peo", "Qgeno", "vconxo", "vconyo",
    "vcono", "Qref", "Plantpref", "Freqref", "pfaref", "vq1Left", "vq4Right", "vp1Left", "vp4Right", "BrkptRight",
    "lvpnt0Left", "lvpnt1Rght", "IqrminF", "IqrmaxF", "vx0", "vy0", "PLLPhsAgl0", "UPlim", "DOWNlim"};

const builtin_cases::RegisterInjectorCases wt3_bess_cases{
    {
        // Ipmax's slot starts off its equation (its rate at 1), as in WT4.
        {"WT3", "WT3", renewtest::wt3_data(), {1.01, 0.2, 0.5, 0.1, 100.0}, true, {112}},
        {"WT3 at 120 degrees, speed-multiplied order, on the speed error", "WT3",
         renewtest::wt3_data({{46, 0}, {111, 1}}), {1.0, 2.0 * std::numbers::pi / 3.0, 0.7, -0.05, 100.0}, true,
         {112}},
        {"WT3 static pitch and rotor", "WT3", renewtest::wt3_data({{52, 0.001}, {59, 0.001}}),
         {1.02, -0.2, 0.3, 0.0, 100.0}, true, {112}},
        // Idle, the battery is at rest; delivering or charging, its stored
        // energy moves with the power (slot 64 is that rate, not an
        // equilibrium).
        {"BESS idle", "BESS", renewtest::bess_data(), {1.01, 0.2, 0.0, 0.0, 100.0}},
        {"BESS", "BESS", renewtest::bess_data(), {1.01, 0.2, 0.5, 0.1, 100.0}, true, {64}},
        {"BESS charging, with an offset", "BESS", renewtest::bess_data({{67, 0.05}}), {0.98, -0.4, -0.3, 0.05, 100.0},
         true, {64}},
    },
    {
        {"WT3", 189, 65, 128, 31, 2, 1, wt3_parameters,
         {"Qgen", "Pe", "vt", "Qext", "Prefo", "Freq", "vcon", "vref", "Qbranch", "Qref", "Pbranch", "Plantpref",
          "wg", "wt", "wref", "Pref", "Pord", "Theta", "Pm", "Te", "Tm", "Iqinj", "Iqcmd", "Ipcmd", "Iqmax", "Iqmin",
          "Ipmax", "Iqf", "Ipf", "x59"}},
        {"BESS", 152, 54, 98, 27, 2, 1, bess_parameters,
         {"Qgen", "Pe", "vt", "Qext", "Pref", "Freq", "vcon", "vref", "Qbranch", "Qref", "Pbranch", "Plantpref",
          "Iqinj", "Iqcmd", "Ipcmd", "Iqmax", "Iqmin", "Ipmax", "Ipmin", "Iqf", "Ipf", "Iq", "Ip", "SOC", "pfaref"}},
    }};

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

// Every state of each numbering belongs to one signal, every slot defines
// one, and the discrete variables are numbered once each from 1.
TEST(RenewableBlocks, EachNumberingIsOneToOne) {
  struct Case {
    const char* model;
    const renewable::Layout& L;
    int nbx, nbz, nbprm;
  };
  const Case cases[] = {{"WT4", renewable::wt4_layout(), 164, 55, 131},
                        {"WT3", renewable::wt3_layout(), 189, 65, 159},
                        {"BESS", renewable::bess_layout(), 152, 54, 125}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    std::multiset<int> states, slots, zs;
    for (int s = 0; s < renewable::sig::count; ++s) {
      if (c.L.slot[s] == 0) continue;
      states.insert(c.L.state[s]);
      slots.insert(c.L.slot[s]);
      if (c.L.zvar[s] != 0) zs.insert(c.L.zvar[s]);
    }
    for (int k = 1; k <= c.nbx; ++k) {
      EXPECT_EQ(states.count(k), 1u) << "state " << k;
      EXPECT_EQ(slots.count(k), 1u) << "slot " << k;
    }
    for (int k = 1; k <= c.nbz; ++k) EXPECT_EQ(zs.count(k), 1u) << "z" << k;
    EXPECT_EQ(states.size(), static_cast<std::size_t>(c.nbx));
    EXPECT_EQ(zs.size(), static_cast<std::size_t>(c.nbz));
    EXPECT_EQ(c.L.parameter_names.size(), static_cast<std::size_t>(c.nbprm));
  }
  EXPECT_EQ(renewable::wt4_layout().state[renewable::sig::Pref], renewable::wt4_layout().state[renewable::sig::Prefo]);
  EXPECT_NE(renewable::wt3_layout().state[renewable::sig::Pref], renewable::wt3_layout().state[renewable::sig::Prefo]);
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

namespace {

// A renumbering as ranges: [first, last] of one model onto [to, ...] of the
// other.
struct Range {
  int first, last, to;
};
using Map = std::vector<Range>;

// Carries the other model's values through `m` (theirs: the other model's
// vector, 1-based indices).
template <class T>
void carry(std::vector<T>& ours, const std::vector<T>& theirs, const Map& m) {
  for (const Range& r : m)
    for (int k = r.first; k <= r.last; ++k) ours[k - 1] = theirs[r.to + (k - r.first) - 1];
}

// Copies every parameter that both units name, by name.
void copy_parameters(ModelRun& to, const ModelRun& from) {
  for (std::size_t i = 0; i < to.prmnames.size(); ++i)
    for (std::size_t j = 0; j < from.prmnames.size(); ++j)
      if (!is_blank(to.prmnames[i].view()) && to.prmnames[i] == from.prmnames[j]) to.prm[i] = from.prm[j];
}

}  // namespace

// The battery and the type-3 turbine are the type-4 blocks renumbered: with
// the same data, and states and discrete variables carried over by the
// renumbering tables of their documentation, every mapped residual equals
// the type-4 one, except the four battery equations that read other
// signals (96, 107, 114, 118).
TEST_F(RenewableModels, RenumberedModelsShareTheTypeFourResiduals) {
  ModelRun wt4 = started_wt4();
  std::vector<double> x4 = wt4.x;
  for (std::size_t i = 0; i < x4.size(); ++i) x4[i] += 1e-3 * std::sin(1.0 + static_cast<double>(i));
  const std::vector<double> f4 = wt4.residuals(x4, wt4.v);

  ModelRun bess("BESS", renewtest::bess_data());
  ASSERT_TRUE(bess.initialise(1.01, 0.2, 0.5, 0.1));
  copy_parameters(bess, wt4);
  carry(bess.x, x4, {{1, 39, 1}, {49, 61, 50}, {63, 65, 63}, {66, 75, 68}, {76, 88, 79}, {89, 103, 93}, {104, 152, 116}});
  carry(bess.z, wt4.z, {{1, 17, 1}, {21, 26, 18}, {27, 28, 26}, {29, 40, 29}, {41, 54, 42}});
  const std::vector<double> fb = bess.residuals(bess.x, bess.v);
  const Map equations = {{1, 52, 1},    {53, 61, 63},  {71, 80, 73},  {83, 87, 89},
                         {88, 95, 98},  {96, 113, 107}, {114, 116, 127}, {118, 152, 130}};
  int compared = 0;
  for (const Range& r : equations)
    for (int e = r.first; e <= r.last; ++e) {
      if (e == 96 || e == 107 || e == 114 || e == 118) continue;
      EXPECT_NEAR(fb[e - 1], f4[r.to + e - r.first - 1], 1e-12) << "BESS equation " << e;
      ++compared;
    }
  EXPECT_EQ(compared, 136);

  ModelRun wt3("WT3", renewtest::wt3_data());
  ASSERT_TRUE(wt3.initialise(1.01, 0.2, 0.5, 0.1));
  copy_parameters(wt3, wt4);
  carry(wt3.x, x4, {{1, 39, 1},    {40, 40, 97},  {41, 41, 71},   {44, 44, 44},    {50, 71, 50},
                    {74, 98, 72},  {99, 157, 98}, {161, 164, 40}, {167, 171, 45}, {179, 184, 157},
                    {188, 189, 163}});
  carry(wt3.z, wt4.z, {{1, 15, 1}, {26, 65, 16}});
  const std::vector<double> f3 = wt3.residuals(wt3.x, wt3.v);
  // The slots of the plant controller, electrical control and converter
  // (the shaft's and the turbine controls' left out).
  for (const Range& r : Map{{1, 52, 1}, {53, 53, 98}, {89, 123, 63}, {124, 189, 99}})
    for (int e = r.first; e <= r.last; ++e) EXPECT_NEAR(f3[e - 1], f4[r.to + e - r.first - 1], 1e-12) << "WT3 slot " << e;
}

// --- The type-3 turbine and the battery driven on their own -------------------

namespace {

double of(const ModelRun& r, const renewable::Layout& L, renewable::sig::Id s) { return r.x[L.state[s] - 1]; }
std::int32_t z_of(const ModelRun& r, const renewable::Layout& L, renewable::sig::Id s) { return r.z[L.zvar[s] - 1]; }

}  // namespace

// Ttheta below 1 ms (0.001 is below the single-precision threshold) removes
// every pitch limit in the parameter vector; 0.0011 keeps them.
TEST_F(RenewableModels, SmallPitchTimeConstant) {
  const double lowest = -renewable::largest;
  struct Case {
    double ttheta;
    std::vector<double> expected;  // parameters 50, 51, 52, 55, 56
  };
  const Case cases[] = {{0.001, {lowest, renewable::largest, 0.0, lowest, renewable::largest}},
                        {0.0011, {0.0, 27.0, 0.0011, -10.0, 10.0}}};
  for (const Case& c : cases) {
    ModelRun r("WT3", renewtest::wt3_data({{52, c.ttheta}}));
    ASSERT_TRUE(r.initialise(1.01, 0.2, 0.5, 0.1));
    const std::vector<double> got = {r.prm[49], r.prm[50], r.prm[51], r.prm[54], r.prm[55]};
    EXPECT_EQ(got, c.expected) << c.ttheta;
  }
}

// The torque controller: a change of Tflag switches its input at the next
// discrete update; a dip holds its integrator while the proportional part
// acts; with PFlag = 1 the initial Pref wg is the initial power order.
TEST_F(RenewableModels, TypeThreeTorqueController) {
  const renewable::Layout& L = renewable::wt3_layout();
  ModelRun r("WT3", renewtest::wt3_data({{30, 0}}));
  ASSERT_TRUE(r.initialise(1.01, 0.2, 0.5, 0.1));
  ASSERT_TRUE(r.run(0.1, 0.01, at(1.01)));
  r.p("Prefini") -= 0.05;  // the plant's reference, which the regulator follows
  ASSERT_TRUE(r.run(0.3, 0.01, at(1.01)));
  ASSERT_GT(std::abs(of(r, L, TqPErr) - of(r, L, TqSpdErr)), 1e-4);
  EXPECT_NEAR(of(r, L, TqIn), of(r, L, TqPErr), 1e-12);
  r.p("Tflag") = 0.0;
  const std::vector<double> before = r.x;
  ASSERT_TRUE(r.step(0.01, polar(1.01, 0.2)));
  EXPECT_EQ(z_of(r, L, TqIn), 2);
  EXPECT_NEAR(of(r, L, TqIn), of(r, L, TqSpdErr), 1e-12);

  const double held = of(r, L, TqInt);
  double low = 1e9, high = -1e9;
  ASSERT_TRUE(r.run(0.6, 0.01, at(0.5), [&] {
    EXPECT_NEAR(of(r, L, TqInt), held, 1e-9) << r.t;
    const double p = of(r, L, TqPI) - of(r, L, TqInt);
    low = std::min(low, p), high = std::max(high, p);
  }));
  EXPECT_GT(high - low, 1e-4);

  ModelRun m("WT3", renewtest::wt3_data({{111, 1}}));
  ASSERT_TRUE(m.initialise(1.01, 0.2, 0.5, 0.1));
  EXPECT_NEAR(of(m, L, Pref) * of(m, L, wg), of(m, L, Pord), 1e-12);
  EXPECT_NE(of(m, L, wg), 1.0);
}

// A large pitch command moves the blades at exactly dThetaMax per second
// until the command is within dThetaMax Ttheta of the angle.
TEST_F(RenewableModels, PitchRateLimit) {
  const renewable::Layout& L = renewable::wt3_layout();
  const double h = 0.01, rate = 10.0, ttheta = 0.3;
  ModelRun r("WT3", renewtest::wt3_data({{30, 0}, {54, 50}}));
  ASSERT_TRUE(r.initialise(1.01, 0.2, 0.5, 0.1));
  ASSERT_TRUE(r.run(0.1, h, at(1.01)));
  r.p("Prefini") -= 0.3;  // the power error drives the compensation path
  double previous = of(r, L, Theta);
  int limited = 0;
  ASSERT_TRUE(r.run(2.0, h, at(1.01), [&] {
    const double theta = of(r, L, Theta);
    if (z_of(r, L, ThetaRate) == 1) {
      EXPECT_NEAR((theta - previous) / h, rate, 1e-9) << r.t;
      ++limited;
    } else {
      EXPECT_LT((theta - previous) / h, rate + 1e-9) << r.t;
      if (limited > 0) {
        EXPECT_LT(of(r, L, ThetaCmd) - theta, rate * ttheta) << r.t;
      }
    }
    previous = theta;
  }));
  EXPECT_GT(limited, 20);
}

// The state of charge falls by SNOM P t / (3600 CapBat) while discharging
// at P: half an hour at 1 MW on 1 MWh takes half of it.
TEST_F(RenewableModels, StateOfChargeIntegratesTheDeliveredEnergy) {
  const renewable::Layout& L = renewable::bess_layout();
  // SNOM 1 MVA, CapBat 1 MWh, SOC 0.8 within [0.1, 0.9]; 1 MW delivered.
  ModelRun r("BESS", renewtest::bess_data({{1, 1}, {30, 0}, {68, 1}, {69, 0.8}}));
  ASSERT_TRUE(r.initialise(1.0, 0.2, 0.01, 0.0));
  ASSERT_TRUE(r.run(1800.0, 10.0, at(1.0)));
  EXPECT_NEAR(of(r, L, Pe), 1.0, 1e-9);
  EXPECT_NEAR(of(r, L, SOC), 0.8 - 0.5, 1e-6 * 0.5);
  EXPECT_NEAR(r.obs("SOC"), 0.3, 1e-6);
}

// Empty, the battery stops discharging (Ipmax 0); full, it stops charging
// (Ipmin 0) until a discharge has lowered the charge again.
TEST_F(RenewableModels, ChargeLimits) {
  const renewable::Layout& L = renewable::bess_layout();
  const double h = 5.0;
  ModelRun empty("BESS", renewtest::bess_data({{1, 1}, {30, 0}, {68, 1}, {69, 0.2}}));
  ASSERT_TRUE(empty.initialise(1.0, 0.2, 0.01, 0.0));
  ASSERT_TRUE(empty.run(400.0, h, at(1.0)));
  EXPECT_EQ(of(empty, L, EmptyFlag), 1.0);
  EXPECT_EQ(of(empty, L, Ipmax), 0.0);
  EXPECT_NEAR(of(empty, L, Pe), 0.0, 1e-9);
  EXPECT_NEAR(of(empty, L, SOC), 0.1 + 1e-5, 1e-3);

  ModelRun full("BESS", renewtest::bess_data({{1, 1}, {30, 0}, {68, 1}, {69, 0.8}}));
  ASSERT_TRUE(full.initialise(1.0, 0.2, -0.01, 0.0));
  ASSERT_TRUE(full.run(400.0, h, at(1.0)));
  EXPECT_EQ(of(full, L, FullFlag), 1.0);
  EXPECT_EQ(of(full, L, Ipmin), 0.0);
  EXPECT_NEAR(of(full, L, Pe), 0.0, 1e-9);
  // A discharge lowers the charge below the margin; charging works again.
  full.p("Prefini") = 0.5;
  ASSERT_TRUE(full.run(420.0, h, at(1.0)));
  EXPECT_EQ(of(full, L, FullFlag), 0.0);
  full.p("Prefini") = -0.5;
  ASSERT_TRUE(full.run(430.0, 0.05, at(1.0)));
  EXPECT_NEAR(of(full, L, Pe), -0.5, 1e-3);
}

// The offset Paux rides on the active-current command: at the same power
// order the unit delivers Paux more current.
TEST_F(RenewableModels, BatteryCurrentOffset) {
  const renewable::Layout& L = renewable::bess_layout();
  ModelRun r("BESS", renewtest::bess_data({{30, 0}}));
  ASSERT_TRUE(r.initialise(1.0, 0.2, 0.5, 0.0));
  const double order = of(r, L, Pord), ip = of(r, L, Ipcmd);
  r.p("Paux") = 0.05;
  ASSERT_TRUE(r.run(0.5, 0.01, at(1.0)));
  EXPECT_NEAR(of(r, L, Pord), order, 1e-9);
  EXPECT_NEAR(of(r, L, Ipcmd), ip + 0.05, 1e-9);
}

// Data without a finite initial state are refused with the unit's name.
TEST_F(RenewableModels, TypeThreeAndBatteryRefusals) {
  struct Case {
    const char* model;
    std::vector<double> data;
    const char* text;
  };
  const Case cases[] = {
      {"WT3", renewtest::wt3_data({{39, 0}, {41, 0}, {43, 0}, {45, 0}}),
       "the power-speed curve gives the speed 0 at the initial power"},
      {"WT3", renewtest::wt3_data({{62, 0}}), "Kshaft = 0 gives no initial shaft twist"},
      {"WT3", renewtest::wt3_data({{118, 1.05}, {119, 1.1}}), "initial voltage at or below lvpnt0"},
      {"BESS", renewtest::bess_data({{68, 0}}), "CapBat = 0 gives no state of charge"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    ModelRun r(c.model, c.data);
    EXPECT_FALSE(r.initialise(1.01, 0.2, 0.5, 0.1)) << c.text;
    EXPECT_NE(log.text().find(std::string("Injector INJ_TEST: ") + c.text), std::string::npos) << log.text();
  }
}
