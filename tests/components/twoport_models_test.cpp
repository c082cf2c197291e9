// Every built-in two-port model (and TWOP_HVDC_VSC, outside the list) as a
// table of cases at load-flow points: declared sizes and names, a steady
// start, a mode 4 that is a smooth function of the states alone; then the
// behaviours of each model at fixed end voltages, integrated with backward
// Euler and judged against the steady states and exponentials worked out
// here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "builtin_model_cases.hpp"
#include "components/builtin_twoports.hpp"
#include "components/component_numerics.hpp"
#include "core/settings.hpp"
#include "support/log_capture.hpp"
#include "twoport_test_support.hpp"

using namespace builtin_cases;
using testsupport::LogCapture;
using twoptest::TwopUnit;

namespace {

// The DC power (pu of sb2) a lossless VSC station with series resistance R
// (pu of Snom) delivers to its DC bus when it injects P1 + jQ1 (pu of sb1)
// at the AC voltage V1: the AC power plus the loss R |i|^2, with the
// opposite sign.
double vsc_dc_power(double P1, double Q1, double V1, double sb1, double R, double Snom, double sb2) {
  const double i2 = (P1 * P1 + Q1 * Q1) / (V1 * V1) * (sb1 / Snom) * (sb1 / Snom);
  return -(P1 * sb1 + R * i2 * Snom) / sb2;
}

// p rec_ctl inv_ctl Br Bi Er Ei Rcr Xcr Rci Xci RL Rcomp Tp Idset nr ni
std::vector<double> lcc(double p, double rec, double inv, double E) {
  return {p, rec, inv, 1, 1, E, E, 0.5, 5, 0.5, 5, 5, 0, 0.05, 0.5, 1, 1};
}
// R L Hdc Snom Pnom Kp Ki Kpp Kip Kwi Kpq Kiq Kpw Kiw Vs1 Vs2
const std::vector<double> vsc_sc = {0.005, 0.15, 0.05, 200, 200, 0.5, 20, 0.5, 10, 5, 0.5, 10, 10, 50, 0.85, 0.5};
// R L Hdc Snom Pnom Kp Ki Kpd Kid Kpq Kiq Kpw Kiw alpha1 beta1 alpha2 beta2 Vs1 Vs2
const std::vector<double> vsc_droop = {0.005, 0.15, 0.05, 200, 200, 0.5, 20, 2, 20, 0.5, 10,
                                       10,    50,   100,  1,   100, 1,   0.85, 0.5};
// converter 1: R L Hdc Snom Kpp Kip Kwi Kpq Kiq Kpw Kiw betaV; converter 2: R L Hdc Snom Kpd Kid Kpq
// Kiq Kpw Kiw alpha2 beta2; Pnom R_dc Vdc0. Converter 2 draws its d current
// from the DC side and injects its reactive power against its q current, so
// its DC-voltage and reactive-power gains are negative.
const std::vector<double> dcl = {0.005, 0.15, 0.05, 200, 0.5,  10,  5,  0.5, 10, 10, 50, 0.05, 0.005, 0.15,
                                 0.05,  150,  -2,   -20, -0.5, -10, 10, 50,  1,  0.5, 200, 0.01, 1.0};

TwoPortOp vsc_op(double V1, double th1, double P1, double Q1, double sb1, double V2, double sb2, double R,
                 double Snom) {
  return {V1, th1, P1, Q1, sb1, V2, 0.0, vsc_dc_power(P1, Q1, V1, sb1, R, Snom, sb2), 0.0, sb2, true};
}

const RegisterTwoPortCases twoport_cases_here{
    {
        {"LCC", "HVDC_LCC", lcc(2, 1, 1, 80), {1.03, 0.1, -1.0, 0.0, 100, 1.01, -0.2, 0.95, 0.0, 100}},
        {"LCC constant power, gamma control", "HVDC_LCC", lcc(2, 2, 2, 80),
         {1.03, 0.1, -1.0, 0.2, 100, 1.01, -0.2, 0.95, -0.1, 100}},
        {"LCC four poles, low voltages", "HVDC_LCC", lcc(4, 1, 2, 40),
         {0.98, 0.0, -1.0, 0.0, 100, 0.97, 0.3, 0.9, 0.0, 100}},
        {"LCC constant power, voltage control, two bases", "HVDC_LCC", lcc(2, 2, 1, 80),
         {1.05, -0.1, -1.0, 0.0, 100, 1.02, 0.1, 1.9, 0.3, 50}},
        {"VSC_SC", "HVDC_VSC_SC", vsc_sc, vsc_op(1.02, 0.1, 0.8, 0.1, 100, 1.0, 100, 0.005, 200)},
        {"VSC_SC rectifying, DC base 50 MVA", "HVDC_VSC_SC", vsc_sc,
         vsc_op(0.95, -0.2, -0.6, -0.2, 100, 0.98, 50, 0.005, 200)},
        {"DCL_WCL", "DCL_WCL", dcl, {1.02, 0.1, -0.8, 0.05, 100, 0.99, -0.3, 1.5, -0.2, 50}},
        {"DCL_WCL ends on other bases", "DCL_WCL", dcl, {0.97, -0.4, -0.5, -0.1, 200, 1.03, 0.2, 0.45, 0.1, 100}},
        {"HVDC_VSC", "HVDC_VSC", vsc_droop, vsc_op(1.02, 0.1, 0.8, 0.1, 100, 1.0, 100, 0.005, 200), TWOP_HVDC_VSC},
        {"HVDC_VSC on a 250 MVA base", "HVDC_VSC", vsc_droop,
         vsc_op(0.97, 0.3, -0.3, 0.05, 250, 1.01, 100, 0.005, 200), TWOP_HVDC_VSC},
    },
    {
        {"HVDC_LCC", 23, 1, 17, 18, 14, 2, 1, 4, 3,
         {"p",      "rec_ctl", "inv_ctl", "Br",     "Bi",   "Er",       "Ei",    "Rcr",     "Xcr",
          "Rci",    "Xci",     "RL",      "Rcomp",  "Tp",   "Idset",    "nr",    "ni",      "Pset",
          "Vdr0",   "alpha0",  "mur0",    "Qhvdc1", "B1",   "Vdi0",     "gamma0", "mui0",   "P2in",
          "G2",     "Qhvdc2",  "B2",      "Vset",   "alphamin", "Idred", "gammamin", "Td"},
         {"Vdr", "alphad", "mur", "Vdi", "gammad", "mui", "Ides", "Iord", "Id", "P1", "Q1", "P2", "Q2", "Pset"}},
        {"HVDC_VSC_SC", 47, 5, 16, 5, 15, 2, 1, 4, 3,
         {"R", "L", "Hdc", "Snom", "Pnom", "Kp", "Ki", "Kpp", "Kip", "Kwi", "Kpq", "Kiq", "Kpw", "Kiw", "Vs1", "Vs2",
          "DeltaP", "P0", "Q0", "Vac", "switch"},
         {"theta_pll", "w_pll", "w_ref", "P", "Q", "Pdc", "vdc", "idc", "id", "iq", "idref", "Idmax", "iqref1",
          "iqref2", "iqref"}},
        {"DCL_WCL", 62, 7, 27, 27, 12, 2, 1, 4, 3,
         {"R_1",     "L_1",    "Hdc_1",  "Snom_1",  "Kpp_1",   "Kip_1",  "Kwi_1",  "Kpq_1",    "Kiq_1",
          "Kpw_1",   "Kiw_1",  "betaV_1", "R_2",    "L_2",     "Hdc_2",  "Snom_2", "Kpd_2",    "Kid_2",
          "Kpq_2",   "Kiq_2",  "Kpw_2",  "Kiw_2",   "alpha2_2", "beta2_2", "Pnom",  "R_dc",     "Vdc0",
          "DeltaP",  "P0_1",   "Q0_1",   "V0_1",    "Idmin_1", "Idmax_1", "Qref_2", "V0_2",     "Idmin_2",
          "Idmax_2", "ix0_1",  "iy0_1",  "id0_1",   "iq0_1",   "vd0_1",  "vmd0_1", "vmq0_1",   "idc0",
          "Vdcref",  "ix0_2",  "iy0_2",  "id0_2",   "iq0_2",   "vd0_2",  "vmd0_2", "vmq0_2",   "G"},
         {"G", "P_1", "Q_1", "P_2", "Q_2", "vdc1", "vdc2", "PMW_1", "Pdc_1", "w_pll_1", "id_1", "iq_1"}},
        {"HVDC_VSC", 47, 6, 19, 5, 17, 2, 1, 4, 3,
         {"R", "L", "Hdc", "Snom", "Pnom", "Kp", "Ki", "Kpd", "Kid", "Kpq", "Kiq", "Kpw", "Kiw", "alpha1", "beta1",
          "alpha2", "beta2", "Vs1", "Vs2", "Pref", "Vdcref", "Qref", "Vacref", "switch"},
         {"theta_pll", "w_pll", "w_ref", "P", "Q", "vdc", "id", "iq", "idref", "Idmax", "iqref1", "iqref2", "iqref",
          "Iqmin", "I", "N1", "N2"}},
    }};

const TwoPortDeclaration* declaration_of(std::string_view model) {
  for (const TwoPortDeclaration& d : twoport_declarations())
    if (model == d.model) return &d;
  return nullptr;
}

const TwoPortCase& case_labelled(std::string_view label) {
  for (const TwoPortCase& c : twoport_cases())
    if (label == c.label) return c;
  throw std::logic_error("no two-port case " + std::string(label));
}

class TwoPortModels : public twoptest::TwoPortEnvironment, public testing::WithParamInterface<std::size_t> {
 protected:
  const TwoPortCase& c() const { return twoport_cases()[GetParam()]; }
  LogCapture log_;
};

}  // namespace

TEST_P(TwoPortModels, DeclaresItsSizesAndNames) {
  TwopUnit u(c());
  ASSERT_TRUE(u.found()) << c().model;
  u.define();
  const TwoPortDeclaration* d = declaration_of(c().model);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(u.nbx, d->nbx);
  EXPECT_EQ(u.nbz, d->nbz);
  EXPECT_EQ(u.nbdata, d->nbdata);
  EXPECT_EQ(u.nbprm, d->nbprm);
  EXPECT_EQ(u.nbobs, d->nbobs);
  EXPECT_EQ(std::vector<std::int32_t>({u.iy1, u.ix1, u.iy2, u.ix2}),
            std::vector<std::int32_t>({d->iy1, d->ix1, d->iy2, d->ix2}));
  ASSERT_EQ(u.prmnames.size(), d->parameters.size());
  for (std::size_t i = 0; i < d->parameters.size(); ++i) EXPECT_EQ(u.prmnames[i], fpad(d->parameters[i], 10));
  ASSERT_EQ(u.obsnames.size(), d->observables.size());
  for (std::size_t i = 0; i < d->observables.size(); ++i) EXPECT_EQ(u.obsnames[i], fpad(d->observables[i], 10));
  EXPECT_EQ(u.nbdata, static_cast<std::int32_t>(c().data.size()));
}

TEST_P(TwoPortModels, StartsSteady) {
  TwopUnit u = started(c());
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
  for (int i = 0; i < u.nbx; ++i) EXPECT_TRUE(u.eqtyp[i] >= 0 && u.eqtyp[i] <= u.nbx) << "EQTYP(" << i + 1 << ")";
  const std::vector<double> f = u.residuals(u.x);
  for (int i = 0; i < u.nbx; ++i) EXPECT_LT(std::abs(f[i]), 1e-9) << "f" << i + 1;
  const std::vector<std::int32_t> z0 = u.z, t0 = u.eqtyp;
  u.update(u.x);
  EXPECT_EQ(u.z, z0);
  EXPECT_EQ(u.eqtyp, t0);
  EXPECT_EQ(log_.text(), "");
}

// The engines difference mode 4 forwards with the framework's steps: those
// must agree with central differences, and mode 4 must leave prm, z and
// EQTYP alone.
TEST_P(TwoPortModels, ForwardDifferenceJacobianIsAccurate) {
  TwopUnit u = started(c());
  std::vector<double> at = u.x;
  for (int i = 0; i < u.nbx; ++i) at[i] += 1e-4 * (i % 3 - 1);
  const std::vector<double> prm0 = u.prm;
  const std::vector<std::int32_t> z0 = u.z, t0 = u.eqtyp;
  comptest::expect_forward_differences_accurate(at, [&](const std::vector<double>& s) { return u.residuals(s); });
  EXPECT_EQ(u.prm, prm0);
  EXPECT_EQ(u.z, z0);
  EXPECT_EQ(u.eqtyp, t0);
}

INSTANTIATE_TEST_SUITE_P(All, TwoPortModels, testing::Range<std::size_t>(0, twoport_cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return test_name(twoport_cases()[info.param].label);
                         });

namespace {

class TwoPortBehaviour : public twoptest::TwoPortEnvironment {
 protected:
  LogCapture log_;
};

// LCC states and parameters used below.
enum { Vdr = 5, alpha = 6, Id = 8, Vdi = 9, gam = 10, Ides = 12, Iord = 13 };
enum { rec_ctl = 2, inv_ctl = 3, Tp = 14, Idset = 15 };

}  // namespace

// rec_ctl 1 -> 3: Id falls to 0 at once, Ides jumps to -50 kA and the order
// follows Tp dIord/dt = Ides - Iord (the backward-Euler recursion of that
// lag, worked out here) until it crosses 0, where it is held; back to 1 the
// order rises towards Idset with the same lag.
TEST_F(TwoPortBehaviour, LccRectifierBlockedAndReleased) {
  TwopUnit u = started(case_labelled("LCC"));
  const double h = 0.002, tp = u.prm[Tp - 1], id0 = u.prm[Idset - 1];
  u.prm[rec_ctl - 1] = 3;
  std::vector<double> x = u.x;
  double iord = id0;
  int k = 0;
  for (; k < 200 && u.z[0] == 0; ++k) {
    x = u.euler_step(x, h);
    iord = (iord + h / tp * -50.0) / (1.0 + h / tp);
    ASSERT_NEAR(x[Id - 1], 0.0, 1e-9);
    ASSERT_NEAR(x[Ides - 1], -50.0, 1e-9);
    if (u.z[0] == 0) {
      ASSERT_NEAR(x[Iord - 1], iord, 1e-9) << k;
    }
  }
  // The crossing comes near Tp ln(50.5 / 50) after the change.
  EXPECT_EQ(u.z[0], -1);
  EXPECT_NEAR(k * h, tp * std::log((50.0 + id0) / 50.0), 2 * h);
  x = u.euler_step(x, h);
  EXPECT_EQ(x[Iord - 1], 0.0);

  u.prm[rec_ctl - 1] = 1;
  x = u.euler_step(x, h);  // Ides = Idset > Iord: released
  EXPECT_EQ(u.z[0], 0);
  for (int n = 0; n < 100; ++n) x = u.euler_step(x, h);  // 4 Tp
  EXPECT_NEAR(x[Iord - 1], id0 * (1.0 - std::pow(1.0 + h / tp, -100)), 1e-9);
  EXPECT_NEAR(x[Id - 1], x[Iord - 1], 1e-9);
}

// inv_ctl 3 holds gamma at 90 degrees: Vdi = -Bi (k2 Xci + 2 Rci) Id.
TEST_F(TwoPortBehaviour, LccInverterAtNinetyDegrees) {
  TwopUnit u = started(case_labelled("LCC"));
  u.prm[inv_ctl - 1] = 3;
  std::vector<double> x = u.x;
  for (int n = 0; n < 5; ++n) x = u.euler_step(x, 0.01);
  EXPECT_NEAR(x[gam - 1], std::numbers::pi / 2, 1e-6);
  const double Bi = u.prm[4], Xci = u.prm[10], Rci = u.prm[9];
  EXPECT_NEAR(x[Vdi - 1], -Bi * (3.0 / std::numbers::pi * Xci + 2.0 * Rci) * x[Id - 1], 1e-5);
  EXPECT_NEAR(x[Vdr - 1], x[Vdi - 1] + u.prm[11] * x[Id - 1], 1e-9);
}

// A close fault: voltages near zero keep every residual finite.
TEST_F(TwoPortBehaviour, LccResidualsStayFiniteAtZeroVoltage) {
  TwopUnit u = started(case_labelled("LCC"));
  std::vector<double> x = u.x;
  x[18] = x[20] = 0.0;  // lagged magnitudes
  u.vx1 = u.vy1 = u.vx2 = u.vy2 = 0.0;
  for (double f : u.residuals(x)) EXPECT_TRUE(std::isfinite(f));
  const std::vector<double> obs = u.observables(u.x);
  EXPECT_NEAR(obs[1], u.x[alpha - 1] * 180.0 / std::numbers::pi, 1e-4);  // degrees
  EXPECT_EQ(obs[2], u.x[6]);                                             // radians
}

// Points without an initial state and control codes outside the lists are
// refused with the two-port's name and the quantity.
TEST_F(TwoPortBehaviour, LccRefusedInitialPoints) {
  struct Case {
    std::size_t k;
    double value;
    std::string text;
  };
  for (const Case& c : {Case{6, 20, "HVDC_LCC: initial firing angle alpha0: arccosine of "},
                        Case{15, 0, "HVDC_LCC: Idset is zero"}, Case{4, 0, "HVDC_LCC: Br is zero"},
                        Case{2, 4, "HVDC_LCC: rectifier control mode rec_ctl = "},
                        Case{3, 0, "HVDC_LCC: inverter control mode inv_ctl = "}}) {
    LogCapture log;
    TwoPortCase lcc_case = case_labelled("LCC");
    lcc_case.data[c.k - 1] = c.value;
    started(lcc_case);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.text;
    EXPECT_NE(log.text().find("STOP CALL FROM TWOP_TEST: \n" + c.text), std::string::npos) << log.text();
  }
}

namespace {
// HVDC_VSC_SC states and parameters.
enum { P = 5, cur_x = 7, cur_y = 9, V = 18, idref = 29, iqref = 33, pint = 36, qint = 38, Idmax = 40 };
enum { DeltaP = 17, P0 = 18, sw = 21 };
}  // namespace

// DeltaP = 0.1: the integral of the power error brings the injected power
// to P0 + 0.1 (pu of SB1) at nominal speed.
TEST_F(TwoPortBehaviour, VscStepOfThePowerOrder) {
  TwopUnit u = started(case_labelled("VSC_SC"));
  u.prm[DeltaP - 1] = 0.1;
  std::vector<double> x = u.x;
  for (int n = 0; n < 300; ++n) x = u.euler_step(x, 0.01);
  EXPECT_NEAR(x[P - 1], u.prm[P0 - 1] + 0.1, 1e-6);
  EXPECT_NEAR(u.vx1 * x[0] + u.vy1 * x[1], u.prm[P0 - 1] + 0.1, 1e-6);
}

// switch = 0: no AC current reaches the bus and the outer integrals hold.
TEST_F(TwoPortBehaviour, VscSwitchedOff) {
  TwopUnit u = started(case_labelled("VSC_SC"));
  u.prm[sw - 1] = 0.0;
  std::vector<double> x = u.x;
  for (int n = 0; n < 20; ++n) {
    x = u.euler_step(x, 0.01);
    ASSERT_NEAR(x[0], 0.0, 1e-15);
    ASSERT_NEAR(x[1], 0.0, 1e-15);
    ASSERT_NEAR(x[pint - 1], u.x[pint - 1], 1e-12);
    ASSERT_NEAR(x[qint - 1], u.x[qint - 1], 1e-12);
  }
}

// A dip below Vs2: reactive priority, full reactive current, no room for
// active current; back above Vs1 + 0.001 active priority returns.
TEST_F(TwoPortBehaviour, VscVoltageDipAndRecovery) {
  TwopUnit u = started(case_labelled("VSC_SC"));
  const double v0 = u.c_.op.V1, vs1 = u.prm[14];
  std::vector<double> x = u.x;
  u.vx1 *= 0.4 / v0, u.vy1 *= 0.4 / v0;
  for (int n = 0; n < 5; ++n) x = u.euler_step(x, 0.01);
  EXPECT_EQ(u.z[0], 2);
  EXPECT_EQ(u.z[4], 1);
  EXPECT_NEAR(x[iqref - 1], -1.0, 1e-9);
  EXPECT_NEAR(x[Idmax - 1], 0.0, 1e-9);
  EXPECT_LE(x[idref - 1], 1e-9);
  const double at_edge = (vs1 + 0.0005) / 0.4;
  u.vx1 *= at_edge, u.vy1 *= at_edge;
  for (int n = 0; n < 3; ++n) x = u.euler_step(x, 0.01);
  EXPECT_EQ(u.z[0], 2);  // inside the hysteresis
  u.vx1 *= 1.002, u.vy1 *= 1.002;
  x = u.euler_step(x, 0.01);
  EXPECT_GT(x[V - 1], vs1 + 0.001);
  EXPECT_EQ(u.z[0], 1);
}

// The extremity must be a DC bus, the origin an AC bus.
TEST_F(TwoPortBehaviour, VscStationsNeedADcExtremity) {
  for (const char* label : {"VSC_SC", "HVDC_VSC"}) {
    LogCapture log;
    TwoPortCase c = case_labelled(label);
    c.op.dc2 = false;
    started(c);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << label;
    EXPECT_NE(log.text().find("its extremity bus is not a DC bus"), std::string::npos) << log.text();
  }
}

// DeltaP = 0.1: converter 1 raises its power by 0.1 pu of SB1, converter 2
// holds its DC voltage at Vdcref; the line current and its loss grow.
TEST_F(TwoPortBehaviour, DcLineStepOfThePowerOrder) {
  TwopUnit u = started(case_labelled("DCL_WCL"));
  const double p0 = u.prm[28], vdcref = u.prm[45], idc0 = u.prm[44];
  u.prm[27] = 0.1;
  std::vector<double> x = u.x;
  for (int n = 0; n < 400; ++n) x = u.euler_step(x, 0.01);
  EXPECT_NEAR(x[25], p0 + 0.1, 1e-6);  // P_1, pu of SB1
  EXPECT_NEAR(x[58], vdcref, 1e-6);    // vdc2
  EXPECT_NEAR(x[57] - x[58], u.prm[25] * x[52], 1e-9);  // vdc1 - vdc2 = R_dc i
  // Lossless converter 1 in steady state: its DC power is the AC power it
  // draws less its series loss R_1 |i|^2.
  const double snom1 = u.prm[3], r1 = u.prm[0];
  EXPECT_NEAR(x[59], -(x[28] + r1 * x[27] * x[27] * snom1), 1e-6);
  // 10 MW less drawn: the line carries about 10 MW / (Pnom vdc1) less.
  EXPECT_NEAR(x[52], idc0 - 10.0 / (u.prm[24] * x[57]), 2e-3);
}

// A reactive-power integral held at its upper limit is released when its
// rate turns back down, and stays held while the rate pushes it up.
// Converter 1's gain is positive (rate = 10 u), converter 2's negative
// (rate = -10 u): the same input releases one and holds the other.
TEST_F(TwoPortBehaviour, DcLineIntegralsReleasedWhenTheirRateTurnsBack) {
  TwopUnit u = started(case_labelled("DCL_WCL"));
  struct Case {
    std::size_t z;          // the limiter's place
    std::int32_t in, out, hi;  // its input, output and upper limit (model numbering)
    double input;
    std::int32_t after;
  };
  for (const Case& c : {Case{1, 20, 21, 23, -0.01, 0}, Case{1, 20, 21, 23, 0.01, 1}, Case{5, 45, 46, 48, 0.01, 0},
                        Case{5, 45, 46, 48, -0.01, 1}}) {
    std::vector<double> x = u.x;
    x[static_cast<std::size_t>(c.out - 1)] = x[static_cast<std::size_t>(c.hi - 1)];
    x[static_cast<std::size_t>(c.in - 1)] = c.input;
    std::fill(u.z.begin(), u.z.end(), 0);
    u.z[c.z] = 1;
    u.update(x);
    EXPECT_EQ(u.z[c.z], c.after) << "limiter " << c.z << " input " << c.input;
  }
}

TEST_F(TwoPortBehaviour, DcLineRefusedInitialPoints) {
  LogCapture log;
  TwoPortCase c = case_labelled("DCL_WCL");
  c.data[26] = 0.0;
  started(c);
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_NE(log.text().find("STOP CALL FROM TWOP_TEST: \nDCL_WCL: Vdc0 is zero"), std::string::npos) << log.text();
}
