// Behaviour of the six-routine exciters and governors that the common model
// test (builtin_models_test.cpp) does not reach: starts at a limit, the
// GENERIC2 saturation fit, data checks and over-excitation limiter, and the
// discrete updates of the governors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/exc_model.hpp"
#include "components/tor_model.hpp"
#include "core/fileio.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "model_test_support.hpp"
#include "support/log_capture.hpp"

using comptest::generic2;
using comptest::max_abs;
using testsupport::LogCapture;

namespace {

const fchar<20> unit_name = make_fchar<20>("GEN_TEST");

// One exciter or governor of machine 1950 and up, defined and initialised
// through the dispatchers as the machine framework does.
struct Model {
  bool exciter;
  std::int32_t machine;
  fchar<20> model;
  std::int32_t nbx = 0, nbz = 0, nbdata = 0, nbprm = 0, outpos = 0;
  std::vector<double> prm, x;
  std::vector<std::int32_t> z, eqtyp;
  std::vector<double> eqtc;
  double V = 1.0, P = 0.8, Q = 0.3, ifd = 2.0;

  Model(bool exc, const char* name, std::int32_t m = 1950) : exciter(exc), machine(m), model(make_fchar<20>(name)) {
    std::vector<fchar<10>> names;
    if (exciter) DEF_EQ_EXC_MODEL(machine, model, nbx, nbz, nbdata, nbprm, outpos, names);
    else DEF_EQ_TOR_MODEL(machine, model, nbx, nbz, nbdata, nbprm, outpos, names);
  }

  void initialise(const std::vector<double>& data, double out0) {
    prm.assign(nbdata + nbprm, 0.0);
    std::copy(data.begin(), data.end(), prm.begin());
    x.assign(nbx, 0.0);
    x[outpos - 1] = out0;
    z.assign(std::max(nbz, 1), 0);
    eqtyp.assign(nbx, -1);
    eqtc.assign(nbx, 1.0);
    if (exciter)
      INI_STAT_EXC_MODEL(machine, model, unit_name, V, P, Q, ifd, out0, prm.data(), eqtyp.data(), eqtc.data(),
                         x.data(), z.data());
    else
      INI_STAT_TOR_MODEL(machine, model, unit_name, P, out0, prm.data(), eqtyp.data(), eqtc.data(), x.data(),
                         z.data());
  }

  std::vector<double> residuals(double speed = 1.0) {
    std::vector<double> f(nbx, std::nan(""));
    if (exciter)
      EVAL_F_EXC_MODEL(machine, model, unit_name, 0.0, V, P, Q, speed, ifd, prm.data(), x.data(), z.data(), f.data());
    else
      EVAL_F_TOR_MODEL(machine, model, unit_name, 0.0, P, speed, prm.data(), x.data(), z.data(), f.data());
    return f;
  }

  void update(double t = 0.0, double speed = 1.0) {
    if (exciter)
      UPD_Z_EXC_MODEL(machine, model, unit_name, t, V, P, Q, speed, ifd, prm.data(), x.data(), z.data(), eqtyp.data(),
                      eqtc.data());
    else
      UPD_Z_TOR_MODEL(machine, model, unit_name, t, P, speed, prm.data(), x.data(), z.data(), eqtyp.data(),
                      eqtc.data());
  }
};

}  // namespace

// The first-order exciter starts held at the limit its initial field
// voltage reaches, its reference computed from the limit, and steady.
TEST(BasicExciters, FirstOrderStartsAtItsLimit) {
  LogCapture log;
  struct Case {
    double vfmin, vfmax, vf0;
    double x;
    std::int32_t z, eqtyp;
  } cases[] = {{0.0, 2.0, 2.5, 2.0, 1, 0}, {0.0, 2.0, 2.0, 2.0, 1, 0}, {1.0, 5.0, 0.5, 1.0, -1, 0},
               {0.0, 5.0, 2.5, 2.5, 0, 1}};
  for (const Case& c : cases) {
    Model m(true, "1ST_ORDER");
    m.V = 1.03;
    m.initialise({50.0, 0.2, c.vfmin, c.vfmax}, c.vf0);
    EXPECT_EQ(m.x[0], c.x) << c.vf0;
    EXPECT_EQ(m.z[0], c.z) << c.vf0;
    EXPECT_EQ(m.eqtyp[0], c.eqtyp) << c.vf0;
    EXPECT_NEAR(m.prm[4], c.x / 50.0 + 1.03, 1e-15) << c.vf0;
    EXPECT_LT(max_abs(m.residuals()), 1e-10) << c.vf0;
    // A held output is released once the regulator pulls back inside.
    if (c.z == 1) {
      m.V = 1.2;
      m.update();
      EXPECT_EQ(m.z[0], 0);
      EXPECT_EQ(m.eqtyp[0], 1);
    }
  }
}

// Without stabiliser gain GENERIC1 starts with its stabiliser held at the
// lower output limit, until the first update frees it.
TEST(BasicExciters, Generic1WithoutStabiliserGain) {
  LogCapture log;
  Model m(true, "GENERIC1");
  std::vector<double> data = {3, -0.3, 0.2, 0.5, 0, 2, -5, 10, 50, 1, 5, 0.1, -4, 6, 0.4, 0, 2, 0.3, 0.05, 0.2, 0.05,
                              -0.1, 0.1};
  m.initialise(data, 2.2);
  EXPECT_EQ(m.z[5], -1);
  // The held stabiliser output -0.1 enters the regulator: the lead-lag state
  // moves at ((1 - Ta/Tb) G (-0.1))/Tb.
  EXPECT_NEAR(m.residuals()[1], (1.0 - 1.0 / 5.0) * 50.0 * -0.1 / 5.0, 1e-12);
  m.update();
  EXPECT_EQ(m.z[5], 0);
  EXPECT_LT(max_abs(m.residuals()), 1e-10);
}

// The saturation fit through (E1, SeE1) and (E2, SeE2).
TEST(BasicExciters, Generic2SaturationFit) {
  LogCapture log;
  Model m(true, "GENERIC2");
  m.initialise(generic2({{12, 0}, {15, 3}, {16, 0.1}, {17, 4}, {18, 0.4}}), 3.5);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  EXPECT_NEAR(m.prm[14], 2.0, 1e-12);  // A
  EXPECT_NEAR(m.prm[16], 0.1, 1e-12);  // B
  EXPECT_LT(max_abs(m.residuals()), 1e-10);
}

// Each data check of GENERIC2 writes its line and stops the start-up.
TEST(BasicExciters, Generic2DataChecks) {
  const std::string head = "EXC generic2 model on " + fpad("GEN_TEST", 20);
  struct Case {
    std::initializer_list<std::pair<int, double>> changes;
    const char* text;
  } cases[] = {
      {{{13, 0}, {16, 0.1}, {18, 0.4}}, ": zero Ke and nonzero SeE1 or SeE2 "},
      {{{15, 0}, {16, 0.1}, {17, 4}, {18, 0.4}}, " has non-positive E1 or E2 "},
      {{{15, 4}, {16, 0.1}, {17, 3}, {18, 0.4}}, " does not have E1 smaller than E2 "},
      {{{15, 3}, {16, -0.1}, {17, 4}, {18, 0.4}}, " has non-positive SeE1 or SeE2 "},
      {{{15, 3}, {16, 0.4}, {17, 4}, {18, 0.1}}, " does not have SeE1 smaller than SeE2 "},
      {{{12, 0}, {13, 0}}, ": G, Ke and Se are all zero"},
      {{{12, 0.5}}, ": G must be equal to 0 or 1"},
      {{{3, 2}}, ": C must be equal to 0 or 1"},
      {{{5, 0}}, " has zero Tb and nonzero Tc "},
      {{{14, 0}}, " has zero Te "},
      {{{21, 3}, {23, 0}}, " has Tf=0 and TYPSS=3"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    Model m(true, "GENERIC2");
    m.initialise(generic2(c.changes), 2.2);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.text;
    EXPECT_EQ(log.text(), head + c.text + "\n") << c.text;
  }
}

// The over-excitation limiter: above its pickup for the delay of the
// current's step, it lowers the ceiling once, says so on the traces, and
// never acts again in the run.
TEST(BasicExciters, Generic2OverExcitationLimiterActsOnce) {
  LogCapture log;
  Model m(true, "GENERIC2");
  // Pickup 3.5; delays 20 s up to 4, 10 s up to 5, 2 s up to 6, none beyond;
  // the ceiling it imposes 2.0.
  m.initialise(generic2({{38, 2.0}}), 2.2);
  const std::int32_t trace = fio::open((log.dir() / "disc.txt").string(), fio::Status::Replace, fio::Action::Write);
  ASSERT_NE(trace, 0);
  const std::int32_t saved_unit = UNITS_mp_DISC;
  UNITS_mp_DISC = trace;
  SETTINGS_mp_DISP_DISC = 1;
  m.ifd = 4.5;  // delay 10 s
  m.update(1.0);
  EXPECT_EQ(m.prm[40], 1.0);  // timer started at pickup
  m.update(10.9);
  EXPECT_EQ(m.prm[41], 999999.0);
  m.update(11.0);
  EXPECT_EQ(m.prm[41], 2.0);
  EXPECT_EQ(m.prm[40], -1.0);
  m.ifd = 2.0;
  m.update(12.0);
  m.ifd = 7.0;
  m.update(13.0);
  EXPECT_EQ(m.prm[40], -1.0);
  // The field voltage 2.2 is above the new ceiling: it is held there.
  EXPECT_EQ(m.z[2], 1);
  SETTINGS_mp_DISP_DISC = 0;
  UNITS_mp_DISC = saved_unit;
  fio::close(trace);
  EXPECT_EQ(testsupport::read_file(log.dir() / "disc.txt"),
            "t =   11.000" + std::string(31, ' ') + fpad("GEN_TEST", 20) + " OEL acts\n");
}

// The hydro governor starts its reference and measured power from the
// electrical power, and limits its gate through its discrete variables.
TEST(BasicGovernors, HydroReferenceAndGate) {
  LogCapture log;
  Model m(false, "HYDRO_GENERIC1");
  m.P = 0.65;
  m.initialise({0.05, 0.5, 0.08, 2, 0.5, 0.2, 0.1, 1.2}, 0.7);
  EXPECT_EQ(m.prm[8], 0.65);
  EXPECT_EQ(m.x[5], 0.65);
  EXPECT_LT(max_abs(m.residuals()), 1e-12);
  // A closed gate: the head uses 0.001 as the opening.
  m.x[2] = -0.01;
  m.x[3] = 0.0005;
  EXPECT_NEAR(m.residuals()[3], (1.0 - 0.25) / 1.2, 1e-12);
  m.update();
  EXPECT_EQ(m.z[1], -1);
  EXPECT_EQ(m.eqtyp[2], 0);
}

// The thermal governor's valve-speed limiter compares strictly: a demand
// equal to a limit changes nothing.
TEST(BasicGovernors, ThermalValveSpeedLimits) {
  LogCapture log;
  Model m(false, "THERMAL_GENERIC1");
  m.initialise({0.05, 0.1, 0.2, -0.1, 0.1, 0, 1.2, 0.3, 0.3, 6, 0.4, 0.5}, 0.7);
  struct Step {
    double demand;
    std::int32_t z;
  } steps[] = {{0.1, 0}, {0.2, 1}, {0.1, 1}, {0.05, 0}, {-0.1, 0}, {-0.2, -1}, {0.3, 1}};
  for (const Step& s : steps) {
    m.x[2] = s.demand;
    m.update();
    EXPECT_EQ(m.z[0], s.z) << s.demand;
  }
}
