// The grid-following and grid-forming converters and the load with random
// variability: their cases in the parametrised injector test, then their
// behaviour driven on their own against a prescribed bus voltage, checked
// against what their block diagrams give by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "builtin_model_cases.hpp"
#include "components/basic_models.hpp"
#include "components/converter_models.hpp"
#include "components/load_mod_var.hpp"
#include "components/renewable_blocks.hpp"
#include "converter_test_support.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "renewable_test_data.hpp"
#include "support/log_capture.hpp"

using convtest::ModelRun;
using convtest::polar;
using renewtest::gfol_data;
using renewtest::gfor_data;
using testsupport::LogCapture;

namespace {

const SixRoutineInjector load_var{"LOAD_VAR",          DEF_EQ_INJ_LOAD_VAR, DEF_OBS_INJ_LOAD_VAR,
                                  INI_STAT_INJ_LOAD_VAR, EVAL_F_INJ_LOAD_VAR, UPD_Z_INJ_LOAD_VAR,
                                  EVAL_OBS_INJ_LOAD_VAR};

// kpf a1 al1 a2 al2 al3 kqf b1 be1 b2 be2 be3
const std::vector<double> load_var_data = {1, 0.3, 0, 0.3, 1, 2, 2, 0.2, 0, 0.3, 1, 2};

const std::vector<std::string> gfol_parameters = {
    "R",     "L",   "Rc",   "Xc",     "Snom", "Pnom", "Kpp",  "Kip", "T_filp", "dPdt_min", "dPdt_max", "Kpq", "Kiq",
    "tau",   "vdc", "Vs_pll", "Imax", "Vs1",  "Vs2",  "qlim", "vqswitch", "P0", "Q0",     "V0",       "ix0", "iy0",
    "Vcomp0", "Imin"};

const builtin_cases::RegisterInjectorCases converter_cases{
    {
        {"GFOL", "GFOL", gfol_data(), {1.01, 0.2, 0.5, 0.1, 100.0}},
        {"GFOL synchronous frame", "GFOL", gfol_data(), {1.01, 0.2, 0.5, 0.1, 100.0}, true, {}, "SYN"},
        {"GFOL on compensated voltage, 50 MVA", "GFOL", gfol_data({{3, 0.01}, {4, 0.05}, {5, 50}, {21, 1}}),
         {0.98, 2.5, -0.2, -0.1, 100.0}},
        {"GFOR", "GFOR", gfor_data(), {1.01, 0.2, 0.5, 0.1, 100.0}},
        {"GFOR synchronous frame", "GFOR", gfor_data(), {1.01, 0.2, 0.5, 0.1, 100.0}, true, {}, "SYN"},
        // An algebraic current limiter, on a 50 MVA converter with a ratio.
        {"GFOR static current limit", "GFOR", gfor_data({{3, 1.05}, {4, 50}, {10, 300}, {11, 0}}),
         {0.99, -0.4, 0.3, -0.05, 100.0}},
        // Without inertia the integrator is the accelerating power, which
        // the start leaves at its inertial value.
        {"GFOR without inertia", "GFOR", gfor_data({{5, 0}}), {1.01, 0.2, 0.5, 0.1, 100.0}, true, {9}},
        {"LOAD_VAR", "LOAD_VAR", load_var_data, {1.0, -0.1, -0.6, -0.2, 100.0}, true, {}, "COI", &load_var},
        {"LOAD_VAR at low voltage", "LOAD_VAR", load_var_data, {0.9, 0.3, -0.4, 0.1, 100.0}, true, {}, "SYN",
         &load_var},
    },
    {
        {"GFOL", 40, 8, 21, 7, 2, 1, gfol_parameters,
         {"P_MW", "Q_MVAr", "PSnom", "PB", "Q", "V", "I", "w_pll", "theta_pll", "mult_pll", "Idmax", "id_ref", "id",
          "id_lim", "iq", "iq_1", "iq_2", "Vcomp", "Vcomp0"}},
        {"GFOR", 19, 2, 12, 3, 2, 1,
         {"Rpr", "Lpr", "r", "Snom", "H", "RVSC", "Kp", "Imax", "n", "Kc", "L1", "L2", "k", "Vmo", "Po"},
         {"Vm", "deltam", "omegam", "P", "Pout", "Qout", "I", "deltaI", "deltaVm_un"}},
        {"LOAD_VAR", 4, 2, 12, 13, 1, 2, builtin_cases::names_at(25, {{15, "P0"}, {16, "Q0"}, {19, "V0"}}),
         {"P", "Q", "xp", "xq"}},
    }};

}  // namespace

namespace {

using ConverterModels = convtest::ModelEnvironment;

// GFOL states.
enum Gfol { g_w_pll = 8, g_theta = 11, g_id = 14, g_iq = 15, g_Idmax = 23, g_PLLIntG = 37 };
// GFOR states.
enum Gfor { f_delta = 7, f_P = 8, f_Pacc = 10, f_wint = 11, f_wm = 12, f_Imag = 14, f_Iexc = 15, f_xlim = 16, f_vred = 17 };

double at(const ModelRun& r, int state) { return r.x[state - 1]; }

convtest::Voltage steady(double V, double angle = 0.2) {
  return [V, angle](double) { return polar(V, angle); };
}

}  // namespace

// Between Vs2 and Vs1 the q-axis current lies on the line from -Imax at
// Vs2 to -0.3 at Vs1; below Vs2 it is -Imax, which leaves no room for id
// once the 3 ms filter has followed; below Vs_pll the PLL stands still.
TEST_F(ConverterModels, GridFollowingAtLowVoltage) {
  ModelRun r("GFOL", gfol_data());
  ASSERT_TRUE(r.initialise(1.01, 0.2, 0.5, 0.1));
  ASSERT_TRUE(r.run(0.1, 0.005, steady(1.01)));
  ASSERT_TRUE(r.run(0.3, 0.005, steady(0.65)));
  const double imax = 1.1, vs1 = 0.8, vs2 = 0.5, floor = static_cast<double>(0.3f);
  EXPECT_NEAR(at(r, g_iq), -imax + (imax - floor) * (0.65 - vs2) / (vs1 - vs2), 1e-9);

  ASSERT_TRUE(r.run(0.35, 0.001, steady(0.4)));
  EXPECT_NEAR(at(r, g_iq), -imax, 1e-9);
  EXPECT_LT(at(r, g_Idmax), 0.01);
  ASSERT_TRUE(r.run(0.7, 0.005, steady(0.4)));
  EXPECT_NEAR(at(r, g_Idmax), 0.0, 1e-9);
  EXPECT_NEAR(at(r, g_id), 0.0, 1e-6);

  // Below Vs_pll = 0.3 the angle and the PLL integrator stop, though the
  // bus voltage turns.
  ASSERT_TRUE(r.run(0.705, 0.005, steady(0.2, 0.2)));
  const double theta = at(r, g_theta), integral = at(r, g_PLLIntG);
  ASSERT_TRUE(r.run(0.9, 0.005, [](double t) { return polar(0.2, 0.2 + 3.0 * (t - 0.705)); }));
  EXPECT_EQ(at(r, g_theta), theta);
  EXPECT_EQ(at(r, g_PLLIntG), integral);
}

// A step of P0 makes id rise no faster than dPdt_max, and the unit settles
// on the new power.
TEST_F(ConverterModels, GridFollowingActiveCurrentRateLimit) {
  ModelRun r("GFOL", gfol_data());
  ASSERT_TRUE(r.initialise(1.01, 0.2, 0.5, 0.1));
  ASSERT_TRUE(r.run(0.1, 0.005, steady(1.01)));
  r.p("P0") += 0.2;
  double previous = at(r, g_id), fastest = 0.0;
  ASSERT_TRUE(r.run(2.0, 0.005, steady(1.01), [&] {
    fastest = std::max(fastest, (at(r, g_id) - previous) / 0.005);
    previous = at(r, g_id);
  }));
  EXPECT_LE(fastest, 1.0 + 1e-9);
  EXPECT_GT(fastest, 0.99);
  EXPECT_NEAR(r.obs("PSnom"), 0.7, 1e-6);
}

// The PLL measures against the frame: the island's speed under COI, the
// synchronous speed under SYN.
TEST_F(ConverterModels, GridFollowingFrame) {
  for (const char* frame : {"COI", "SYN"}) {
    SETTINGS_mp_OMEGA_REF.assign(frame);
    ModelRun r("GFOL", gfol_data());
    ASSERT_TRUE(r.initialise(1.01, 0.2, 0.5, 0.1));
    r.omega = 1.002;
    ASSERT_TRUE(r.run(1.0, 0.01, steady(1.01)));
    EXPECT_NEAR(at(r, g_w_pll), frame[0] == 'C' ? 1.002 : 1.0, 1e-9) << frame;
    EXPECT_NEAR(at(r, g_theta), 0.2, 1e-9) << frame;
  }
}

// A frame setting that is neither COI nor SYN, and data that divide by
// zero, are refused at initialisation with the unit's name.
TEST_F(ConverterModels, RefusedInitialisations) {
  struct Case {
    const char* model;
    std::vector<double> data;
    const char* frame;
    const char* text;
  };
  const Case cases[] = {
      {"GFOL", gfol_data(), "XYZ", "Injector INJ_TEST: the frame setting $OMEGA_REF XYZ is neither COI nor SYN"},
      {"GFOR", gfor_data(), "   ", "Injector INJ_TEST: the frame setting $OMEGA_REF     is neither COI nor SYN"},
      {"GFOL", gfol_data({{14, 0}}), "COI", "Injector INJ_TEST: Snom, tau, Pnom and vdc must be non-zero"},
      {"GFOR", gfor_data({{6, 0}}), "COI", "Injector INJ_TEST: r, Snom, RVSC and Kc must be non-zero"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    SETTINGS_mp_OMEGA_REF.assign(c.frame);
    ModelRun r(c.model, c.data);
    EXPECT_FALSE(r.initialise(1.01, 0.2, 0.5, 0.1)) << c.text;
    EXPECT_NE(log.text().find(std::string(c.text) + "\n"), std::string::npos) << log.text();
  }
}

// With T_filp below 1 ms the d-axis current is instantaneous and unlimited:
// the limits become the largest doubles, the d-axis limit the absent 1e9,
// and a power step is followed at once.
TEST_F(ConverterModels, GridFollowingInstantaneousCurrent) {
  ModelRun r("GFOL", gfol_data({{9, 0.0005}}));
  ASSERT_TRUE(r.initialise(1.01, 0.2, 0.5, 0.1));
  EXPECT_EQ(r.p("T_filp"), 0.0);
  EXPECT_EQ(r.p("Imax"), renewable::largest);
  EXPECT_EQ(r.p("Imin"), -renewable::largest);
  EXPECT_EQ(r.eqtc[25], 0.0);
  ASSERT_TRUE(r.run(0.3, 0.01, steady(1.01)));
  EXPECT_EQ(at(r, g_Idmax), 1e9);
  r.p("P0") += 0.2;
  ASSERT_TRUE(r.run(0.31, 0.01, steady(1.01)));
  EXPECT_NEAR(at(r, g_id), r.obs("id_ref"), 1e-9);
}

// Current beyond Imax: the integrator leaves L1 at the next update and
// rises at Kc (I - Imax); the voltage reduction follows it once it passes
// 0 and stays within L2; back below Imax the integrator runs down to L1.
TEST_F(ConverterModels, GridFormingCurrentLimit) {
  const double h = 0.002, kc = 20.0, l1 = -0.1, l2 = 0.3;
  ModelRun r("GFOR", gfor_data());
  ASSERT_TRUE(r.initialise(1.01, 0.2, 0.5, 0.1));
  ASSERT_TRUE(r.run(0.1, h, steady(1.01)));
  EXPECT_EQ(r.z[0], -1);
  bool released = false, reduced = false;
  double previous = at(r, f_xlim);
  ASSERT_TRUE(r.run(0.6, h, steady(0.75), [&] {
    const double xl = at(r, f_xlim);
    if (r.z[0] == 0 && released) {
      // Backward Euler of (1/Kc) dx16/dt = I - Imax.
      EXPECT_NEAR((xl - previous) / h, kc * at(r, f_Iexc), 1e-6) << r.t;
    }
    released = released || r.z[0] == 0;
    EXPECT_LE(at(r, f_vred), l2 + 1e-12) << r.t;
    if (xl <= 0.0) {
      EXPECT_EQ(at(r, f_vred), 0.0) << r.t;
    }
    if (r.z[1] == 0) {
      reduced = true;
      EXPECT_NEAR(at(r, f_vred), xl, 1e-12) << r.t;
    }
    previous = xl;
  }));
  EXPECT_TRUE(released);
  EXPECT_TRUE(reduced);
  // The reduction brings the current back to Imax within L2.
  EXPECT_NEAR(at(r, f_Imag), 1.2, 1e-4);
  EXPECT_LT(at(r, f_vred), l2);
  ASSERT_TRUE(r.run(3.0, h, steady(1.01)));
  EXPECT_LT(at(r, f_Imag), 1.2);
  EXPECT_EQ(r.z[0], -1);
  EXPECT_EQ(at(r, f_xlim), l1);
  EXPECT_EQ(at(r, f_vred), 0.0);

  // A deeper dip meets the reduction's limit L2, which it never exceeds.
  ModelRun deep("GFOR", gfor_data());
  ASSERT_TRUE(deep.initialise(1.01, 0.2, 0.5, 0.1));
  ASSERT_TRUE(deep.run(0.5, h, steady(0.5), [&] { EXPECT_LE(at(deep, f_vred), l2) << deep.t; }));
  EXPECT_EQ(deep.z[1], 1);
  EXPECT_EQ(at(deep, f_vred), l2);
  EXPECT_GT(at(deep, f_Imag), 1.2);
}

// Kc above 200 makes the integrator the algebraic x16 = I - Imax within
// [L1, 999999]; H = 0 makes the inertia integrator the accelerating power.
TEST_F(ConverterModels, GridFormingStaticForms) {
  ModelRun r("GFOR", gfor_data({{10, 300}}));
  ASSERT_TRUE(r.initialise(1.01, 0.2, 0.5, 0.1));
  EXPECT_EQ(r.eqtyp[14], 0);
  ASSERT_TRUE(r.run(0.3, 0.005, steady(0.75), [&] {
    if (r.z[0] == 0) {
      EXPECT_NEAR(at(r, f_xlim), at(r, f_Iexc), 1e-12) << r.t;
    }
  }));
  EXPECT_EQ(r.z[0], 0);

  ModelRun still("GFOR", gfor_data({{5, 0}}));
  ASSERT_TRUE(still.initialise(1.01, 0.2, 0.5, 0.1));
  EXPECT_EQ(still.eqtyp[8], 0);
  ASSERT_TRUE(still.run(0.3, 0.005, [](double t) { return polar(t < 0.1 ? 1.01 : 0.98, 0.2); }, [&] {
    EXPECT_NEAR(at(still, f_wint), at(still, f_Pacc), 1e-12) << still.t;
  }));
}

// The angle moves at 2 pi FNOM (wm - wref): on a bus voltage turning at df
// Hz in the synchronous frame the virtual machine settles at wm = 1 +
// df/FNOM, its angle turning with the bus; under COI, with the network's
// phasors still and the island at speed w, it turns with the island (wm =
// w) and keeps its angle. At 50 Hz and at 60 Hz.
TEST_F(ConverterModels, GridFormingAngleFollowsTheFrame) {
  struct Case {
    const char* frame;
    double fnom, island, df;
  };
  const Case cases[] = {
      {"SYN", 50.0, 1.0, 0.01}, {"SYN", 60.0, 1.0, 0.012}, {"COI", 50.0, 1.0002, 0.0}, {"COI", 60.0, 1.0002, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.frame) + " " + std::to_string(c.fnom));
    SETTINGS_mp_OMEGA_REF.assign(c.frame);
    FREQUENCY_mp_FNOM = c.fnom;
    const double w = 2.0 * std::numbers::pi * c.df;
    ModelRun r("GFOR", gfor_data());
    ASSERT_TRUE(r.initialise(1.01, 0.2, 0.5, 0.1));
    r.omega = c.island;
    const convtest::Voltage turning = [&](double t) { return polar(1.01, 0.2 + w * t); };
    ASSERT_TRUE(r.run(15.0, 0.01, turning));
    const double d0 = at(r, f_delta);
    ASSERT_TRUE(r.run(16.0, 0.01, turning));
    const double frame_speed = c.frame[0] == 'C' ? c.island : 1.0;
    EXPECT_NEAR(at(r, f_wm), frame_speed + c.df / c.fnom, 1e-6);
    EXPECT_NEAR(at(r, f_delta) - d0, w, 1e-5);
  }
}

namespace {

// A LOAD_VAR unit on injector `inj`, defined and initialised through its
// routines at 1 pu drawing 0.6 + j0.2.
struct VarLoad {
  std::int32_t inj;
  std::vector<double> prm = std::vector<double>(25, 0.0), x = std::vector<double>(4, 0.0);
  std::vector<std::int32_t> z = std::vector<std::int32_t>(2, 0), eqtyp = std::vector<std::int32_t>(4, -1);
  fchar<20> name = make_fchar<20>("VL");

  explicit VarLoad(std::int32_t injector, const std::vector<double>& data = load_var_data, double V = 1.0)
      : inj(injector) {
    std::int32_t nbx, nbz, nbdata, nbprm, iy, ix;
    std::vector<fchar<10>> names(25, make_fchar<10>(""));
    DEF_EQ_INJ_LOAD_VAR(inj, nbx, nbz, nbdata, nbprm, names[0].c, iy, ix);
    std::copy(data.begin(), data.end(), prm.begin());
    x[1] = -0.6 / V, x[0] = 0.2 / V;  // injected ix, iy at angle 0
    INI_STAT_INJ_LOAD_VAR(inj, name, V, 0.0, 0.0, prm.data(), eqtyp.data(), x.data(), z.data(), 100.0);
  }
  // Mode 5 at time t; the factor it leaves.
  double update(double t) {
    UPD_Z_INJ_LOAD_VAR(inj, name, t, 1.0, 0.0, 1.0, prm.data(), x.data(), z.data(), eqtyp.data(), 100.0);
    return prm[23];
  }
};

}  // namespace

// The factor is 1 up to 0.5 s, redrawn at the first update after, then at
// most once per half second; it multiplies the drawn current.
TEST_F(ConverterModels, RandomLoadFactorTiming) {
  VarLoad u(1);
  EXPECT_NEAR(u.prm[15], -0.2, 1e-15);  // Q0: reactive power injected over V0^2
  for (double t = 0.01; t <= 0.5; t += 0.01) ASSERT_EQ(u.update(t), 1.0) << t;
  std::vector<double> changes;
  double last = 1.0;
  for (int k = 51; k <= 300; ++k) {
    const double t = 0.01 * k;
    const double rf = u.update(t);
    if (rf != last) changes.push_back(t);
    last = rf;
  }
  ASSERT_FALSE(changes.empty());
  EXPECT_NEAR(changes.front(), 0.51, 1e-12);
  for (std::size_t k = 1; k < changes.size(); ++k) EXPECT_GT(changes[k] - changes[k - 1], 0.5 - 1e-9);

  // The drawn current is rf times that of the admittance: with rf = 1.02
  // the active current injected at the initial point is 2 % short.
  VarLoad still(2);
  still.prm[23] = 1.02;
  std::vector<double> f(4);
  EVAL_F_INJ_LOAD_VAR(2, still.name, 0.0, 1, 1.0, 0.0, 1.0, still.prm.data(), still.x.data(), still.z.data(), f.data(),
                      100.0);
  EXPECT_NEAR(f[1], 0.02 * 0.6, 1e-15);
}

// Ten thousand draws: mean 0 and standard deviation 0.01 of rf - 1.
TEST_F(ConverterModels, RandomLoadFactorStatistics) {
  VarLoad u(3);
  const int n = 10000;
  double sum = 0.0, sum2 = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double d = u.update(0.6 * k) - 1.0;
    sum += d;
    sum2 += d * d;
  }
  const double mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
  EXPECT_NEAR(mean, 0.0, 3e-4);
  EXPECT_NEAR(sd, 0.01, 0.05 * 0.01);
}

// A unit's sequence is the same on a rerun and whatever the threads that
// update the units; two units with the same data differ.
TEST_F(ConverterModels, RandomLoadStreamsAreReproducible) {
  auto sequences = [](int threads) {
    std::vector<VarLoad> units;
    for (std::int32_t i = 1; i <= 8; ++i) units.emplace_back(100 + i);
    std::vector<std::vector<double>> seq(8);
    for (int k = 1; k <= 50; ++k) {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
      for (int i = 0; i < 8; ++i) seq[i].push_back(units[i].update(0.6 * k));
    }
    return seq;
  };
  const auto one = sequences(1), again = sequences(1), four = sequences(4);
  EXPECT_EQ(one, again);
  EXPECT_EQ(one, four);
  EXPECT_NE(one[0], one[1]);
}

// A characteristic that vanishes at the initial voltage is refused; mode 3
// then writes nothing further.
TEST_F(ConverterModels, RandomLoadWithoutCharacteristicIsRefused) {
  LogCapture log;
  // a1 = 2 at exponent 0 and a3 = -1 at exponent -1: A = 2 - 1/0.5 = 0.
  VarLoad u(4, {1, 2, 0, 0, 1, -1, 2, 0.2, 0, 0.3, 1, 2}, 0.5);
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_NE(log.text().find("STOP CALL FROM ini_stat_inj_load"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("denominator in model of load VL is almost zero"), std::string::npos) << log.text();
  EXPECT_EQ(u.x[2], 0.0);
  EXPECT_EQ(u.eqtyp, (std::vector<std::int32_t>{-1, -1, -1, -1}));
  EXPECT_EQ(u.prm[23], 0.0);
}
