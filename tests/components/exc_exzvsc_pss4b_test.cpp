// The EXZVSC-, PSS4B- and MAXEX2-based exciters of the built-in list
// (exc_EXZVSC, exc_EXZVSC_MAXEX2, exc_EXZVSC_PSS4B_MAXEX2, exc_ST1A_PSS4B):
// their cases of the parametrised model test, the multi-band stabiliser's
// response to a speed step, the limiter's inverse-time timer and the
// regulator's field-current band and ceilings, against values worked out by
// hand.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "builtin_model_cases.hpp"
#include "exciter_data.hpp"
#include "exciter_rig.hpp"

using namespace builtin_cases;
using namespace exctest::data;
using exctest::ExciterRig;
using exctest::joined;
using exctest::listed;
using exctest::with;

namespace {



// The proportional regulators: vf falls by KA times the rise of the
// compensated voltage.
double exzvsc_steady(const std::vector<double>& k, const OperatingPoint& op, double d) {
  return op.out0 - k[10] * (compensated(op.V + d, op, k[0], k[1], k[2]) - compensated(op.V, op, k[0], k[1], k[2]));
}
double st1a_steady(const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - k[12] * d; }

std::vector<std::string> strings(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }
const std::vector<std::string> exzvsc_names = strings({"Kv", "Rc", "Xc", "UEL", "VUEL", "TR", "VMIN", "VMAX", "TA1",
                                                        "TA2", "KA", "TA", "VRMIN", "VRMAX", "KC", "KF", "TF", "TI",
                                                        "IFMIN", "IFMAX", "KMIN", "KMAX"});
const std::vector<std::string> pss4b_names = strings(
    {"H",    "KL1",  "KL11", "TL1",  "TL2", "KL2",   "KL17",  "TL7", "TL8",  "KL",  "VLMax", "VLMin",
     "KI1",  "KI11", "TI1",  "TI2",  "KI2", "KI17",  "TI7",   "TI8", "KI",   "VIMax", "VIMin", "KH1",
     "KH11", "TH1",  "TH2",  "KH2",  "KH17", "TH7",  "TH8",   "KH",  "VHMax", "VHMin", "VSTMax", "VSTMin"});
const std::vector<std::string> maxex2_names =
    strings({"IC", "IFDrated", "IFD1", "TIME1", "IFD2", "TIME2", "IFD3", "TIME3", "IFDDES", "KMX", "VLOW"});
const std::vector<std::string> st1a_names =
    strings({"Kv", "Rc", "Xc", "TR", "UEL", "VIMIN", "VIMAX", "VUEL", "TC", "TB", "TC1", "TB1", "KA", "TA", "VAMIN",
             "VAMAX", "VRMIN", "VRMAX", "KC", "KF", "TF", "KLR", "ILR"});
const std::vector<std::string> exzvsc_obs = strings(
    {"Vc1", "Vc", "VA", "V4", "V3", "V2", "deltaV", "Vlr", "Ifdb", "Iff", "vvmin", "vvmax", "VF", "Vsom"});
const std::vector<std::string> pss4b_obs =
    strings({"omega", "domega", "domegaL-I", "domegaH", "pss4B_4", "pss4B_5", "pss4B_6", "pss4B_7", "pss4B_8",
             "pss4B_9", "pss4B_10", "pss4B_11", "pss4B_12", "dvpssL", "dvpssI", "dvpssH", "vothsg"});
const std::vector<std::string> maxex2_obs = strings({"ifdmes", "timer", "ifdref", "ifderr", "VUEL", "VOEL"});

// The MAXEX2 reference starts at the measurement, so that its integrator
// starts at rest; its equation (ifdref = 99) is off balance until the first
// solution. The limiter's integrator then has no steady state under a held
// voltage step until a discrete update captures it: no steady value to check.
const RegisterModelCases exzvsc_pss4b_cases{
    {
        {"EXZVSC", "exc_EXZVSC", Kind::Exciter, exzvsc, full_load, exzvsc_steady},
        {"EXZVSC compensated, UEL 2, static lead-lag", "exc_EXZVSC", Kind::Exciter,
         with(exzvsc, {{2, 0.01}, {3, 0.08}, {4, 2}, {5, 0.1}, {10, 0}}), light_load, exzvsc_steady},
        {"EXZVSC_MAXEX2", "exc_EXZVSC_MAXEX2", Kind::Exciter, joined(exzvsc, maxex2), full_load, nullptr, true,
         nullptr, {21}},
        {"EXZVSC_MAXEX2 on field voltage, proportional", "exc_EXZVSC_MAXEX2", Kind::Exciter,
         joined(with(exzvsc, {{4, 1}}), with(maxex2, {{1, 0}, {10, 250}})), light_load, nullptr, true, nullptr, {21}},
        {"EXZVSC_PSS4B_MAXEX2", "exc_EXZVSC_PSS4B_MAXEX2", Kind::Exciter, joined(joined(exzvsc, pss4b), maxex2),
         full_load, nullptr, true, nullptr, {51}},
        {"ST1A_PSS4B", "exc_ST1A_PSS4B", Kind::Exciter, joined(st1a, pss4b), full_load, st1a_steady},
        // H = 0 makes the high band's speed estimate algebraic; a bypassed
        // branch lag; a band limit at 0 holds its band from the start.
        {"ST1A_PSS4B static branches", "exc_ST1A_PSS4B", Kind::Exciter,
         joined(with(st1a, {{20, 0}, {21, 0}}), with(pss4b, {{1, 0}, {5, 0.001}, {12, 0}})), light_load, st1a_steady},
    },
    {
        {"exc_EXZVSC", Kind::Exciter, 19, 4, 22, 1, 1, joined<std::string>(exzvsc_names, {"VREF"}),
         joined<std::string>(exzvsc_obs, {"VREF", "VOEL", "VS"})},
        {"exc_EXZVSC_MAXEX2", Kind::Exciter, 23, 7, 33, 3, 1,
         joined(joined(exzvsc_names, maxex2_names), strings({"VREF", "IFDTH", "IFDPL"})),
         joined(joined(exzvsc_obs, strings({"vf", "p", "q", "v", "VREF"})), maxex2_obs)},
        {"exc_EXZVSC_PSS4B_MAXEX2", Kind::Exciter, 53, 11, 69, 3, 1,
         joined(joined(joined(exzvsc_names, pss4b_names), maxex2_names), strings({"VREF", "IFDTH", "IFDPL"})),
         joined(joined(joined(exzvsc_obs, strings({"vf", "p", "q", "v", "VREF"})), pss4b_obs), maxex2_obs)},
        {"exc_ST1A_PSS4B", Kind::Exciter, 51, 11, 59, 1, 1, joined(joined(st1a_names, pss4b_names), strings({"VREF"})),
         joined(joined(strings({"VA", "vf"}), pss4b_obs), strings({"VREF"}))},
    }};

}  // namespace

// PSS4B after a 0.001 pu speed step, the power held. The low and
// intermediate bands see domegaL-I = (1 - 0.001759 s)/(1 + 0.017823 s) of
// the speed deviation: it first jumps by -0.001759/0.017823 of the step,
// then settles to the step with the time constant 0.017823 s (followed here
// through its backward-Euler image). The low band jumps by its branches'
// high-frequency gains, KL (KL1 TL1/TL2 - KL2 TL7/TL8), times that jump,
// and settles at KL (KL1 KL11 - KL2 KL17) times the step. Under a constant
// power the high band stays at 0.
TEST(Pss4bStabiliser, SpeedStep) {
  const double dw = 1e-3, KL = pss4b[9], KL1 = pss4b[1], KL11 = pss4b[2], TL1 = pss4b[3], TL2 = pss4b[4];
  const double KL2 = pss4b[5], KL17 = pss4b[6], TL7 = pss4b[7], TL8 = pss4b[8];
  ExciterRig r(listed("exc_ST1A_PSS4B"));
  r.init(joined(st1a, pss4b), 1.0, 0.8, 0.3, 2.0, 2.0);
  r.w = 1.0 + dw;
  const double h0 = 1e-9;
  ASSERT_TRUE(r.step(h0));
  const double jump = -0.001759 / 0.017823 * dw;
  EXPECT_NEAR(r.observable("domegaL-I"), jump, 1e-6 * std::abs(jump));
  const double band_jump = KL * (KL1 * TL1 / TL2 - KL2 * TL7 / TL8) * jump;
  EXPECT_NEAR(r.observable("dvpssL"), band_jump, 1e-6 * std::abs(band_jump));
  EXPECT_EQ(r.observable("domegaH"), 0.0);

  // The transducer lag xa with 0.017823 dxa/dt = dw - xa, stepped as the rig steps it.
  const double h = 0.001;
  double xa = (h0 / 0.017823 * dw) / (1.0 + h0 / 0.017823);
  for (int n = 1; n <= 100; ++n) {
    ASSERT_TRUE(r.step(h));
    xa = (xa + h / 0.017823 * dw) / (1.0 + h / 0.017823);
    ASSERT_NEAR(r.observable("domegaL-I"), (0.019582 * xa - 0.001759 * dw) / 0.017823, 1e-12) << n;
  }
  EXPECT_NEAR(r.observable("domegaL-I"), dw, 0.01 * dw);  // settled after about 5.6 time constants
  ASSERT_TRUE(r.run(40.0, 0.02));
  EXPECT_NEAR(r.observable("dvpssL"), KL * (KL1 * KL11 - KL2 * KL17) * dw, 1e-4 * KL * KL1 * dw);
  EXPECT_NEAR(r.observable("domegaH"), 0.0, 1e-15);
  EXPECT_NEAR(r.observable("dvpssH"), 0.0, 1e-15);
}

// MAXEX2 behind EXZVSC. At rest its reference goes to 99 at the first
// solution and the output, integrating the large error, is caught at its
// upper limit 0. A field current held at 2.4, between IFD1 = 2.2 and IFD2 =
// 2.5, starts the timer; it times out once it has run longer than the
// inverse-time line allows (TIME1 + (m - IFD1)(TIME2 - TIME1)/(IFD2 - IFD1)),
// not before; the reference latches to IFDDES and the output integrates
// KMX (IFDDES - m) per second down to VLOW, where it is held.
TEST(Maxex2Limiter, TimesOutAndLowersTheExcitation) {
  ExciterRig r(listed("exc_EXZVSC_MAXEX2"));
  r.init(joined(exzvsc, maxex2), 1.0, 0.8, 0.3, 2.0, 2.0);
  const std::int32_t zt = 4, zr = 5, zo = 6, VOEL = 19, timer = 22;  // 0-based
  const double h = 0.1;
  ASSERT_TRUE(r.step(h));
  EXPECT_EQ(r.observable("ifdref"), 99.0);
  EXPECT_EQ(r.z[zo], 1);
  EXPECT_EQ(r.x[VOEL], 0.0);

  r.ifd = 2.4;
  const double allowed = 20.0 + (2.4 - 2.2) * (10.0 - 20.0) / (2.5 - 2.2);
  r.expect_time_out(zt, h, 200, allowed);
  EXPECT_EQ(r.z[zr], 1);
  EXPECT_NEAR(r.observable("ifdref"), 2.1, 1e-12);
  EXPECT_EQ(r.observable("timer"), 1.0);
  const double frozen = r.x[timer];

  // The output left 0 in the step solved again and falls at KMX (IFDDES - m)
  // per second.
  ASSERT_TRUE(r.run(1.0, h));
  EXPECT_EQ(r.z[zo], 0);
  EXPECT_NEAR(r.x[VOEL], -0.3 * (1.0 + h), 1e-9);
  EXPECT_EQ(r.x[timer], frozen);  // stopped once timed out
  ASSERT_TRUE(r.run(4.0, h));
  EXPECT_EQ(r.z[zo], -1);
  EXPECT_EQ(r.x[VOEL], maxex2[10]);
}

// The limiter's output form: integrating while 1/KMX is at least the bypass
// threshold (KMX up to 200, EQTC 1/KMX), algebraic above and for a negative
// KMX; VLOW not below -1e-6 holds the output at 0 from the start.
TEST(Maxex2Limiter, IntegratingOrAlgebraic) {
  struct Case {
    double KMX, VLOW;
    std::int32_t zo, eqtyp;
    double eqtc;
  };
  for (const Case& c : {Case{200, -1, 0, 20, 1.0 / 200}, Case{250, -1, 0, 0, 1.0}, Case{-5, -1, 0, 0, 1.0},
                        Case{1, -0.5e-6, -1, 0, 1.0}}) {
    ExciterRig r(listed("exc_EXZVSC_MAXEX2"));
    r.init(joined(exzvsc, with(maxex2, {{10, c.KMX}, {11, c.VLOW}})), 1.0, 0.8, 0.3, 2.0, 2.0);
    EXPECT_EQ(r.z[6], c.zo) << c.KMX;
    EXPECT_EQ(r.eqtyp[22], c.eqtyp) << c.KMX;
    EXPECT_EQ(r.eqtc[22], c.eqtc) << c.KMX;
  }
  // Algebraic: after the first solution the output is the error, limited to 0.
  ExciterRig r(listed("exc_EXZVSC_MAXEX2"));
  r.init(joined(exzvsc, with(maxex2, {{10, 250}})), 1.0, 0.8, 0.3, 2.0, 2.0);
  ASSERT_TRUE(r.step(0.01));
  EXPECT_EQ(r.z[6], 1);
  EXPECT_EQ(r.x[19], 0.0);
}

// EXZVSC: the field-current band compares directly (a current exactly at
// IFMAX is inside); with KC > 0 a rise of the field current lowers both
// ceilings, and the field voltage, then above the upper one, is held
// there; VUEL (and, with the limiter, VOEL) enter only with UEL = 1.
TEST(ExzvscRegulator, BandCeilingsAndOptions) {
  const double IFMAX = 3.0;
  {
    ExciterRig r(listed("exc_EXZVSC"));
    r.init(exzvsc, 1.0, 0.8, 0.3, IFMAX, 2.0);
    EXPECT_EQ(r.z[2], 0);
    struct Step {
      std::int32_t from;
      double iff;
      std::int32_t to;
    };
    for (const Step& s : {Step{0, IFMAX, 0}, Step{0, IFMAX + 1e-12, 1}, Step{1, IFMAX, 1}, Step{1, IFMAX - 1e-12, 0},
                          Step{0, 0.5, 0}, Step{0, 0.5 - 1e-12, -1}, Step{-1, 0.5, -1}, Step{-1, 0.6, 0}}) {
      r.z[2] = s.from;
      const std::vector<double> x = r.x;
      r.x[10] = s.iff;
      r.update();
      EXPECT_EQ(r.z[2], s.to) << s.from << " at " << s.iff;
      r.x = x;
    }
  }
  {
    const double KC = 0.5;
    ExciterRig r(listed("exc_EXZVSC"));
    r.init(with(exzvsc, {{15, KC}, {14, 2.6}}), 1.0, 0.8, 0.3, 1.0, 2.0);  // vvmax = 2.6 - 0.5 = 2.1
    const double lo0 = r.x[11], hi0 = r.x[12];
    ASSERT_EQ(r.z[3], 0);
    r.ifd = 2.0;  // inside the band still
    ASSERT_TRUE(r.step(0.01));
    EXPECT_NEAR(r.x[11], lo0 - KC * 1.0, 1e-12);
    EXPECT_NEAR(r.x[12], hi0 - KC * 1.0, 1e-12);
    EXPECT_EQ(r.z[1], 1);  // VA held at the new ceiling 1.6, and vf with it
    EXPECT_NEAR(r.out(), hi0 - KC * 1.0, 1e-12);
  }
  struct Option {
    const char* entry;
    std::vector<double> data;
    std::int32_t eq;  // the summing point's equation, 0-based
    double uel, voel, expected;
  };
  const Option options[] = {
      {"exc_EXZVSC", exzvsc, 4, 1, 0, -0.1},
      {"exc_EXZVSC", exzvsc, 4, 2, 0, 0.0},
      {"exc_EXZVSC_MAXEX2", joined(exzvsc, maxex2), 2, 2, -0.2, 0.0},
      {"exc_EXZVSC_MAXEX2", joined(exzvsc, maxex2), 2, 1, -0.2, -0.1 + 0.2},
  };
  for (const Option& o : options) {
    ExciterRig r(listed(o.entry));
    r.init(with(o.data, {{4, o.uel}, {5, 0.1}}), 1.0, 0.8, 0.3, 2.0, 2.0);
    std::vector<double> x = r.x;
    if (o.voel != 0.0) x[19] = o.voel;
    EXPECT_NEAR(r.residuals(x)[o.eq], o.expected, 1e-12) << o.entry << " UEL " << o.uel;
  }
}
