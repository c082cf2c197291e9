// The AC- and DC-type exciters: exc_AC1A, exc_AC4A, exc_IEEET5 of the
// built-in list and the routines EXC_AC1A_OELZV, EXC_AC8B and EXC_DC3A that
// no list names. Their cases of the parametrised model test, and their
// limits, rheostat logic and limiter timer against the rules worked out by
// hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builtin_model_cases.hpp"
#include "components/exciter_models.hpp"
#include "exciter_data.hpp"
#include "exciter_rig.hpp"

using namespace builtin_cases;
using namespace exctest::data;
using exctest::ExciterRig;
using exctest::joined;
using exctest::listed;
using exctest::with;

namespace {


// Kv Rc Xc TR VIMAX VIMIN TC TB VUEL KA TA VRMAX VRMIN KC
const std::vector<double> ac4a = {1, 0, 0, 0.02, 10, -10, 1, 10, -999, 200, 0.02, 5.64, -4.53, 0};
// Kvcomp Rc Xc TRH KV VRMAX VRMIN TE KE E1 SE1 E2 SE2
const std::vector<double> ieeet5 = {1, 0, 0, 20, 0.05, 5, 0, 0.5, 1, 3.1, 0.33, 2.3, 0.1};
// Kvcomp Rc Xc TR TRH KV VRMAX VRMIN TE KE E1 SE1 E2 SE2
const std::vector<double> dc3a = {1, 0, 0, 0.02, 20, 0.05, 5, 0, 0.5, 1, 3.1, 0.33, 2.3, 0.1};
// Kv Rc Xc TR KPR KIR KDR TDR VPIDMAX VPIDMIN KA TA VRMAX VRMIN KC KD KE TE VFEMAX VEMIN VE1 SE1 VE2 SE2
const std::vector<double> ac8b = {1, 0, 0, 0.02, 80, 5, 10, 0.1, 10, -10, 1, 0.02, 35, 0, 0.55, 1.1, 1, 1.2, 6, 0,
                                  6.5, 0.3, 9, 3};


// The exciter's steady field voltage for the regulator output VFE (= VR in
// steady state) at field current ifd, computed from the IEEE AC1A
// equations: (KE + SE(VE)) VE = VFE - KD ifd, solved for VE by bisection,
// then the rectifier regulation FEX of IN = KC ifd / VE.
double ac1a_field_voltage(const std::vector<double>& k, double ifd, double vfe) {
  const double KE = k[10], E1 = k[16], S1 = k[17], E2 = k[18], S2 = k[19], KC = k[20], KD = k[21];
  const auto se = [&](double E) { return S1 * std::pow(E / E1, std::log(S1 / S2) / std::log(E1 / E2)); };
  double lo = 0.0, hi = 100.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    ((KE + se(mid)) * mid < vfe - KD * ifd ? lo : hi) = mid;
  }
  const double VE = 0.5 * (lo + hi), IN = KC * ifd / VE;
  // The characteristic's constants in the single precision the family uses.
  const double c433 = static_cast<double>(0.433f), c577 = static_cast<double>(0.577f);
  const double c1732 = static_cast<double>(1.732f);
  if (IN <= c433) return VE - c577 * KC * ifd;
  if (IN < 0.75) return std::sqrt(0.75 * VE * VE - KC * ifd * KC * ifd);
  return c1732 * (VE - KC * ifd);
}

// AC1A after a voltage step d: VR falls by KA d from its initial value VFE0.
double ac1a_steady(const std::vector<double>& k, const OperatingPoint& op, double d) {
  const double vfe0 = [&] {  // the VR that holds vf0: invert the exciter by bisection
    double lo = 0.0, hi = 100.0;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (ac1a_field_voltage(k, op.ifd, mid) < op.out0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }();
  return ac1a_field_voltage(k, op.ifd, vfe0 - k[4] * d);
}

const std::vector<std::string> ac1a_names = {"Kv",  "Rc",  "Xc",    "TR",    "KA",  "TA",  "TB",  "TC",
                                             "VAMAX", "VAMIN", "KE", "TE",  "KF",    "TF",  "VRMAX", "VRMIN",
                                             "VE1", "SE1", "VE2",   "SE2",   "KC",  "KD",  "VUEL"};
std::vector<std::string> oelzv_names() {
  std::vector<std::string> n = {"IFDTH", "IFDPL", "KIoel", "KPoel", "KDoel", "TDoel", "VOELMAX", "VOELMIN"};
  for (int k = 1; k <= 11; ++k) {
    n.push_back("IFD" + std::to_string(k));
    n.push_back("TIFD" + std::to_string(k));
  }
  n.push_back("Tm");
  return n;
}

const RegisterModelCases ac_dc_cases{
    {
        {"AC1A", "exc_AC1A", Kind::Exciter, ac1a, full_load, ac1a_steady},
        {"AC1A lead-lag, light load", "exc_AC1A", Kind::Exciter, with(ac1a, {{7, 10}, {8, 1}}), light_load,
         ac1a_steady},
        {"AC1A without commutation drop", "exc_AC1A", Kind::Exciter, with(ac1a, {{21, 0}}), full_load, ac1a_steady},
        {"AC4A", "exc_AC4A", Kind::Exciter, ac4a, full_load,
         [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - k[9] * d; }},
        {"AC4A static lead-lag, commutation drop", "exc_AC4A", Kind::Exciter, with(ac4a, {{8, 0}, {14, 0.5}}),
         light_load,
         [](const std::vector<double>& k, const OperatingPoint& op, double d) { return op.out0 - k[9] * d; }},
        // The rheostat integrates the error: no steady state under a held voltage step.
        {"IEEET5", "exc_IEEET5", Kind::Exciter, ieeet5, full_load, nullptr},
        {"IEEET5 light load", "exc_IEEET5", Kind::Exciter, with(ieeet5, {{5, 0.02}, {9, 0.8}}), light_load, nullptr},
        {"DC3A", "EXC_DC3A", Kind::Exciter, dc3a, full_load, nullptr, true, EXC_DC3A},
        {"DC3A light load", "EXC_DC3A", Kind::Exciter, with(dc3a, {{6, 0.02}, {10, 0.8}}), light_load, nullptr, true,
         EXC_DC3A},
        {"AC8B", "EXC_AC8B", Kind::Exciter, ac8b, full_load, nullptr, true, EXC_AC8B},
        {"AC8B without derivative", "EXC_AC8B", Kind::Exciter, with(ac8b, {{7, 0}, {8, 0}}), light_load, nullptr,
         true, EXC_AC8B},
        {"AC1A_OELZV", "EXC_AC1A_OELZV", Kind::Exciter, joined(ac1a, oelzv), full_load, ac1a_steady, true,
         EXC_AC1A_OELZV},
        {"AC1A_OELZV without integral", "EXC_AC1A_OELZV", Kind::Exciter,
         joined(with(ac1a, {{7, 10}, {8, 1}}), with(oelzv, {{3, 0}, {5, 0.5}, {6, 0.2}})), light_load, nullptr, true,
         EXC_AC1A_OELZV},
    },
    {
        {"exc_AC1A", Kind::Exciter, 15, 5, 23, 4, 1, joined<std::string>(ac1a_names, {"VE0", "VFE0", "VREF", "VOEL"}),
         {"VR", "vf"}},
        {"exc_AC4A", Kind::Exciter, 10, 3, 14, 1, 1,
         {"Kv", "Rc", "Xc", "TR", "VIMAX", "VIMIN", "TC", "TB", "VUEL", "KA", "TA", "VRMAX", "VRMIN", "KC", "VREF"},
         {"vf", "uplim"}},
        {"exc_IEEET5", Kind::Exciter, 6, 2, 13, 1, 1,
         {"Kvcomp", "Rc", "Xc", "TRH", "KV", "VRMAX", "VRMIN", "TE", "KE", "E1", "SE1", "E2", "SE2", "VREF"},
         {"Vc", "VERR", "VRH", "VR", "vf", "xin", "VREF"}},
        {"EXC_DC3A", Kind::Exciter, 11, 5, 14, 1, 1,
         {"Kvcomp", "Rc", "Xc", "TR", "TRH", "KV", "VRMAX", "VRMIN", "TE", "KE", "E1", "SE1", "E2", "SE2", "VREF"},
         {"Vc", "VERR", "VERRlim", "VRH", "range", "VR", "vf", "VREF"}},
        {"EXC_AC8B", Kind::Exciter, 16, 3, 24, 4, 1,
         {"Kv", "Rc", "Xc", "TR", "KPR", "KIR", "KDR", "TDR", "VPIDMAX", "VPIDMIN", "KA", "TA", "VRMAX", "VRMIN", "KC",
          "KD", "KE", "TE", "VFEMAX", "VEMIN", "VE1", "SE1", "VE2", "SE2", "VREF", "GDR", "VE0", "VFE0"},
         {"Vc", "xpid", "VE", "vf", "VRminusVFE", "uplim"}},
        {"EXC_AC1A_OELZV", Kind::Exciter, 26, 9, 54, 3, 1,
         joined<std::string>(joined<std::string>(ac1a_names, oelzv_names()), {"VE0", "VFE0", "VREF"}),
         {"VR", "vf", "ifdmes", "ifdref", "VOEL"}},
    }};

}  // namespace

// AC4A: a rising field current lowers the ceiling VRMAX - KC ifd; once it
// falls below the field voltage the limit engages (z3 = 1, equation
// algebraic) and the field voltage follows the falling ceiling.
TEST(Ac4aExciter, CeilingFallingBelowTheFieldVoltageEngages) {
  const double VRMAX = 3.5, KC = 0.5;
  ExciterRig r(listed("exc_AC4A"));
  r.init(with(ac4a, {{12, VRMAX}, {14, KC}}), 1.0, 0.8, 0.3, 2.0, 2.0);
  ASSERT_EQ(r.z[2], 0);
  for (double ifd : {4.0, 3.2}) {
    r.ifd = ifd;
    ASSERT_TRUE(r.step(0.01));
    EXPECT_EQ(r.z[2], 1) << ifd;
    EXPECT_EQ(r.eqtyp[9], 0) << ifd;
    EXPECT_NEAR(r.out(), VRMAX - KC * ifd, 1e-12) << ifd;
    EXPECT_NEAR(r.observable("uplim"), VRMAX - KC * ifd, 1e-12) << ifd;
  }
}

// The rheostat regulators' dead band of +-KV. IEEET5 selects fast raise or
// lower by the windup rule with margin (an error exactly at KV stays on the
// rheostat, one exactly at -KV is within the margin of the lower side);
// DC3A's error region has no margin (KV itself belongs to the raise region)
// and its output follows the range state rounded half away from zero.
TEST(RheostatRegulators, DeadBandRegions) {
  const double KV = 0.05;
  struct Band {
    double verr;
    std::int32_t ieeet5, dc3a;
  };
  const Band bands[] = {
      {0.0, 0, 3},        {KV, 0, 5},          {KV + 2e-6, 1, 5},  {KV - 1e-9, 0, 3}, {0.2, 1, 5},
      {-KV, -1, 3},       {-KV + 2e-6, 0, 3},  {-KV - 1e-9, -1, 1}, {-0.2, -1, 1},
  };
  ExciterRig t5(listed("exc_IEEET5")), dc(EXC_DC3A);
  t5.init(ieeet5, 1.0, 0.8, 0.3, 2.0, 2.0);
  dc.init(dc3a, 1.0, 0.8, 0.3, 2.0, 2.0);
  for (const Band& b : bands) {
    std::vector<double> x = t5.x;
    t5.x[2] = b.verr;
    t5.z[1] = 0;
    t5.update();
    EXPECT_EQ(t5.z[1], b.ieeet5) << b.verr;
    t5.x = x;
    x = dc.x;
    dc.x[3] = b.verr;
    dc.update();
    EXPECT_EQ(dc.z[2], b.dc3a) << b.verr;
    dc.x = x;
  }
  struct Range {
    double range;
    std::int32_t selected;
  };
  for (const Range& s : {Range{0.6, 1}, Range{1.49, 1}, Range{1.5, 2}, Range{2.49, 2}, Range{2.5, 3}, Range{3.4, 3},
                         Range{4.2, 3}}) {
    dc.x[4] = s.range;
    dc.update();
    EXPECT_EQ(dc.z[3], s.selected) << s.range;
  }
}

// A voltage drop beyond the dead band: IEEET5's regulator output jumps to
// VRMAX at the next update while the rheostat keeps integrating; DC3A gets
// there one update later (region, then range, then output), within the
// same step solved again.
TEST(RheostatRegulators, FastRaiseOutsideTheBand) {
  ExciterRig t5(listed("exc_IEEET5"));
  t5.init(ieeet5, 1.0, 0.8, 0.3, 2.0, 2.0);
  const double vrh0 = t5.x[4];
  t5.V = 0.9;
  ASSERT_TRUE(t5.step(0.05));
  EXPECT_EQ(t5.z[1], 1);
  EXPECT_EQ(t5.observable("VR"), ieeet5[5]);
  EXPECT_NEAR(t5.observable("VRH"), vrh0 + 0.05 * 0.1 / ieeet5[3], 1e-9);  // TRH dVRH/dt = VERR

  ExciterRig dc(EXC_DC3A);
  dc.init(with(dc3a, {{4, 0}}), 1.0, 0.8, 0.3, 2.0, 2.0);
  dc.V = 0.9;
  ASSERT_TRUE(dc.step(0.05));
  EXPECT_EQ(dc.z[2], 5);
  EXPECT_EQ(dc.z[3], 3);
  EXPECT_EQ(dc.observable("range"), 3.0);
  EXPECT_EQ(dc.observable("VR"), dc3a[6]);
}

// AC8B's exciter integrator carries TE as its coefficient; below the
// bypass threshold VE is algebraic and the coefficient is not written.
TEST(Ac8bExciter, ExciterTimeConstant) {
  for (double TE : {100.0, 1.2, 0.004}) {
    ExciterRig r(EXC_AC8B);
    r.init(with(ac8b, {{18, TE}}), 1.0, 0.8, 0.3, 2.0, 2.0);
    EXPECT_EQ(r.eqtyp[11], TE < 0.005 ? 0 : 5) << TE;
    EXPECT_EQ(r.eqtc[11], TE < 0.005 ? 1.0 : TE) << TE;
  }
}

// OELZV behind AC1A: a field current held between IFD3 and IFD4 starts the
// timer once its measurement reaches IFD1; the timer expires once it has run
// longer than the time the characteristic allows (interpolated), not
// before; the flag set, the reference latches to IFDTH; when the current drops below
// IFD1 the timer resets while the reference stays.
TEST(OelzvLimiter, TimerExpiresAndReferenceLatches) {
  const std::vector<double> data = joined(ac1a, oelzv);
  ExciterRig r(EXC_AC1A_OELZV);
  r.init(data, 1.0, 0.8, 0.3, 2.0, 2.0);
  const std::int32_t zt = 5, zr = 6;  // 0-based positions of the limiter's timer and reference
  ASSERT_EQ(r.z[zt], -1);
  r.ifd = 2.45;
  const double allowed = 60.0 + (2.45 - 2.4) * (40.0 - 60.0) / (2.5 - 2.4);  // between (2.4, 60) and (2.5, 40)
  const double h = 0.1;
  r.expect_time_out(zt, h, 700, allowed);
  // The step is solved again after each change: the flag is set, then the
  // reference moves, within the step that expired.
  EXPECT_EQ(r.z[zr], 1);
  EXPECT_NEAR(r.observable("ifdref"), 2.1, 1e-12);

  r.ifd = 2.0;
  ASSERT_TRUE(r.run(1.0, h));
  EXPECT_EQ(r.z[zt], -1);
  EXPECT_EQ(r.x[23], 0.0);  // the timer is back at 0
  EXPECT_EQ(r.z[zr], 1);
  EXPECT_NEAR(r.observable("ifdref"), 2.1, 1e-12);
}
