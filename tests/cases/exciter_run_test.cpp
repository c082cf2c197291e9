// Whole runs of the three-bus example (examples/three_bus) with the machine
// G1 under the family's exciters: the steady-state voltage error after a
// load change is the one the regulator gain gives, and a stabiliser damps
// the swing after a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "case_run.hpp"

using casetest::CaseRun;
using casetest::Trajectory;

namespace {

namespace fs = std::filesystem;

// The example's data with G1's exciter part replaced by `exciter` (model
// name and values), an idle shunt S1 at the load bus B, and the scheme `scheme`.
std::string three_bus(const std::string& exciter, const std::string& scheme = "IN") {
  std::string s = testsupport::read_file(fs::path(TEST_DATA_DIR) / ".." / ".." / "examples" / "three_bus" / "case.dat");
  const std::string old_exc = "EXC 1ST_ORDER 100. 0.1 0. 5.";
  s.replace(s.find(old_exc), old_exc.size(), "EXC " + exciter);
  const std::string old_scheme = "$SCHEME DE ;";
  s.replace(s.find(old_scheme), old_scheme.size(), "$SCHEME " + scheme + " ;");
  // One thread: the runs are about the models, and spinning threads on a
  // busy machine only slow them down.
  return s + "SHUNT S1 B 0. 1 ;\n$NB_THREADS 1 ;\n";
}

const std::string solver = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n";

// Every run is made in both schemes, integrated and decomposed.
const char* const schemes[] = {"IN", "DE"};

// Columns of a trajectory recorded with "BUS G" and "SYNC G1".
constexpr std::size_t v_col = 1, speed_col = 6;

// Column of G1's exciter observable `name`.
std::size_t exciter_column(const Trajectory& t, const std::string& name) {
  const auto& names = t.header.machines.at(0).lists.at(0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string n = names[i];
    n.erase(n.find_last_not_of(' ') + 1);
    if (n == name) return 3 + 15 + i;
  }
  ADD_FAILURE() << "no exciter observable " << name;
  return 0;
}

double value_at(const Trajectory& t, double time, std::size_t col) {
  for (const auto& r : t.rows)
    if (r[0] >= time - 1e-9) return r[col];
  return t.rows.back()[col];
}

struct LoadStep {
  double dv, dvf;  // changes of the terminal voltage and field voltage, end against start
};

LoadStep after_load_step(const std::string& exciter, const std::string& vf_name, const std::string& scheme) {
  CaseRun run(three_bus(exciter, scheme), solver + "1.0 CHGPRM SHUNT S1 QNOM 40.\n20.0 STOP\n", "BUS G\nSYNC G1\n");
  EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
  const Trajectory& t = run.trajectory;
  if (t.rows.size() < 2) return {};
  const std::size_t vf = vf_name.empty() ? 12 : exciter_column(t, vf_name);
  // A regulated machine is steady at the end: the last two seconds hardly
  // move. (With a constant field voltage the flux still decays with T'd0.)
  if (!vf_name.empty()) {
    EXPECT_NEAR(value_at(t, 18.0, v_col), t.rows.back()[v_col], 1e-6) << exciter;
  }
  return {t.rows.back()[v_col] - t.rows.front()[v_col], t.rows.back()[vf] - t.rows.front()[vf]};
}

}  // namespace

// A proportional regulator of gain K settles where the field voltage has
// moved by K times the voltage error: dV = -dvf / K, far less than the
// voltage change of the machine with a constant field voltage.
TEST(ExciterRuns, ProportionalRegulatorsHoldTheVoltageAfterALoadChange) {
  struct Case {
    const char* exciter;
    double gain;
  };
  const Case cases[] = {
      {"SEXS 1. 10. 100. 0.1 0. 6.", 100.0},
      // Kv Rc Xc TR UEL VIMIN VIMAX VUEL TC TB TC1 TB1 KA TA VAMIN VAMAX VRMIN VRMAX KC KF TF KLR ILR
      {"ST1A 1. 0. 0. 0.02 0. -0.5 0.5 0. 1. 10. 0. 0. 200. 0.02 -5. 5. -4. 5. 0.05 0. 1. 4.5 4.", 200.0},
  };
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    const LoadStep open = after_load_step("CONSTANT", "", scheme);
    ASSERT_GT(std::abs(open.dv), 5e-3) << "the load change hardly moved the voltage";
    EXPECT_NEAR(open.dvf, 0.0, 1e-12);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.exciter);
      const LoadStep s = after_load_step(c.exciter, "vf", scheme);
      EXPECT_NEAR(s.dv, -s.dvf / c.gain, 0.01 * std::abs(s.dvf / c.gain) + 1e-7);
      EXPECT_LT(std::abs(s.dv), 0.05 * std::abs(open.dv));
      EXPECT_LT(s.dvf * open.dv, 0.0) << "the field voltage must oppose the voltage change";
    }
  }
}

namespace {

const std::string st1a_data =
    "1. 0. 0. 0.02 0. -0.5 0.5 0. 1. 10. 0. 0. 200. 0.02 -5. 5. -4. 5. 0.05 0. 1. 4.5 4.";

// Peak-to-peak speed of G1 between t0 and t1 after a 100 ms fault at bus A
// cleared at 1.1 s.
double speed_swing_after_fault(const std::string& exciter, double t0, double t1, const std::string& scheme) {
  CaseRun run(three_bus(exciter, scheme), solver + "1.0 FAULT BUS A 0. 20.\n1.1 CLEAR BUS A\n10.0 STOP\n",
              "BUS G\nSYNC G1\n");
  EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
  double lo = 1e9, hi = -1e9;
  for (const auto& r : run.trajectory.rows)
    if (r[0] >= t0 && r[0] <= t1) lo = std::min(lo, r[speed_col]), hi = std::max(hi, r[speed_col]);
  return hi - lo;
}

}  // namespace

// The stabiliser's purpose: the swing after a fault dies out faster with
// it than with the regulator alone.
TEST(ExciterRuns, StabilisersDampTheSwingAfterAFault) {
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    const double first = speed_swing_after_fault("ST1A " + st1a_data, 1.1, 3.0, scheme);
    const double alone = speed_swing_after_fault("ST1A " + st1a_data, 5.0, 10.0, scheme);
    // speedinput A1..A6 T1 T2 T3 T4 T5 T6 KS LSMIN LSMAX KS4 TW4
    const double ieeest = speed_swing_after_fault(
        "ST1A_IEEEST " + st1a_data + " 1. 0. 0. 0. 0. 0. 0. 0.2 0.05 0.2 0.05 5. 5. 20. -0.1 0.1 0. 0.", 5.0, 10.0,
        scheme);
    EXPECT_GT(alone, 0.05 * first) << "the regulator alone leaves too little swing to compare";
    EXPECT_LT(ieeest, 0.3 * alone);
  }
}

// A record whose exciter part holds one value too few or too many is
// refused by the machine reader: the start-up ends with exit status 255.
TEST(ExciterRuns, WrongDataCountIsRefused) {
  struct Case {
    const char* model;
    int count;
  };
  for (const Case& c : {Case{"SEXS", 6}, Case{"ENTSOE_simp", 15}, Case{"SEXS_IEEEST", 24}, Case{"ST1A", 23},
                        Case{"ST1A_IEEEST", 41}}) {
    for (int n : {c.count - 1, c.count + 1}) {
      std::string values;
      for (int i = 0; i < n; ++i) values += " 1.";
      CaseRun run(three_bus(std::string(c.model) + values), "1.0 STOP\n", "SYNC G1\n");
      EXPECT_EQ(run.result.exit_code, 255) << c.model << " " << n;
      EXPECT_NE(run.result.out.find("STOP CALL FROM get_sync_mach: \n\nSYNC_MACH G1"), std::string::npos)
          << c.model << " " << n << "\n" << run.result.out;
      EXPECT_NE(run.result.out.find("Error during synchronous machine reading, check output."), std::string::npos)
          << c.model << " " << n;
    }
  }
}

// A machine under exc_AC1A recovers its terminal voltage after a 100 ms
// fault, the regulator output staying within its ceilings VRMIN..VRMAX (it
// reaches the upper one during the fault) and the exciter voltage above 0.
TEST(ExciterRuns, Ac1aRecoversAfterAFault) {
  // Kv Rc Xc TR KA TA TB TC VAMAX VAMIN KE TE KF TF VRMAX VRMIN VE1 SE1 VE2 SE2 KC KD VUEL
  const double VRMAX = 6.03, VRMIN = -5.43;
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    CaseRun run(three_bus("AC1A 1. 0. 0. 0.02 400. 0.02 0. 0. 14.5 -14.5 1. 0.8 0.03 1. 6.03 -5.43 4.18 0.1 3.14 "
                          "0.03 0.2 0.38 -999.",
                          scheme),
                solver + "1.0 FAULT BUS A 0. 20.\n1.1 CLEAR BUS A\n10.0 STOP\n", "BUS G\nSYNC G1\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
    const Trajectory& t = run.trajectory;
    const std::size_t vr = exciter_column(t, "VR"), vf = exciter_column(t, "vf");
    double top = -1e9, bottom = 1e9, dip = 1e9;
    for (const auto& r : t.rows) {
      top = std::max(top, r[vr]), bottom = std::min(bottom, r[vr]);
      if (r[0] > 1.0 && r[0] < 1.1) dip = std::min(dip, r[v_col]);
      EXPECT_GE(r[vf], 0.0) << "t = " << r[0];
    }
    EXPECT_LT(dip, t.rows.front()[v_col] - 0.05) << "the fault hardly moved the voltage";
    EXPECT_LE(top, VRMAX + 1e-9);
    EXPECT_GE(bottom, VRMIN - 1e-9);
    EXPECT_NEAR(top, VRMAX, 1e-9) << "the regulator did not reach its ceiling";
    EXPECT_NEAR(t.rows.back()[v_col], t.rows.front()[v_col], 1e-3);
  }
}

// An exciter declaring more observables than a machine records (42 against
// 30): the first 30 are recorded, the warning is written once, the run
// goes on.
TEST(ExciterRuns, ExcessObservablesAreIgnored) {
  // EXZVSC: Kv Rc Xc UEL VUEL TR VMIN VMAX TA1 TA2 KA TA VRMIN VRMAX KC KF TF TI IFMIN IFMAX KMIN KMAX
  const std::string exzvsc = " 1. 0. 0. 0. 0. 0.02 -0.1 0.1 1. 10. 200. 0.05 -4. 5. 0.05 0.01 1. 0.1 0.1 9. 1. 1.";
  const std::string pss4b =
      " 4. 20. 1. 1.2 1.5 20. 0.8 0.5 0.8 2. 0.075 -0.075 30. 1. 0.12 0.15 30. 1. 0.06 0.08 4. 0.6 -0.6"
      " 100. 1. 0.01 0.012 100. 1. 0.008 0.01 12. 0.6 -0.6 0.15 -0.15";
  const std::string maxex2 = " 1. 2. 9. 20. 9.5 10. 10. 2. 8. 1. -1.";
  CaseRun run(three_bus("EXZVSC_PSS4B_MAXEX2" + exzvsc + pss4b + maxex2),
              solver + "1.0 FAULT BUS A 0. 20.\n1.1 CLEAR BUS A\n3.0 STOP\n", "BUS G\nSYNC G1\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
  const auto& names = run.trajectory.header.machines.at(0).lists.at(0);
  ASSERT_EQ(names.size(), 30u);
  EXPECT_EQ(names.back().substr(0, 8), "pss4B_10");
  const std::string warning = "More than    30 observables in excitation model EXZVSC_PSS4B_MAXEX2 ";
  const std::size_t at = run.result.out.find(warning);
  ASSERT_NE(at, std::string::npos) << run.result.out;
  EXPECT_EQ(run.result.out.find(warning, at + 1), std::string::npos);
  EXPECT_NE(run.result.out.find("Excess observables are ignored", at), std::string::npos);
  EXPECT_GT(run.trajectory.rows.size(), 100u);
}

// The multi-band stabiliser damps the post-fault swing faster than the
// regulator alone: here its intermediate band, a lead on the speed
// deviation against a slow branch that takes its steady value away.
TEST(ExciterRuns, MultiBandStabiliserDampsTheSwing) {
  for (const char* scheme : schemes) {
    SCOPED_TRACE(scheme);
    const double alone = speed_swing_after_fault("ST1A " + st1a_data, 5.0, 10.0, scheme);
    // H, per band K1 K11 T1 T2 K2 K17 T7 T8 K VMax VMin (L, I, H), VSTMax VSTMin
    const double pss4b = speed_swing_after_fault(
        "ST1A_PSS4B " + st1a_data +
            " 4. 66. 1. 1.667 2. 66. 1. 0.1 0.12 0. 0.075 -0.075 20. 1. 0.2 0.05 20. 1. 0. 5. 1. 0.6 -0.6"
            " 120. 1. 0.01 0.012 120. 1. 0.0008 0.001 0. 0.6 -0.6 0.15 -0.15",
        5.0, 10.0, scheme);
    EXPECT_LT(pss4b, 0.3 * alone);
  }
}

// A machine under exc_ST1A_PSS2B, and one under exc_EXPIC1_PSS2B, rides
// through a 100 ms fault and its clearing to a steady end: speed back at 1,
// the stabiliser's output back at 0 once the island's slow frequency swing
// (governor and load, some 20 s long) has died out; the integral regulator
// of EXPIC1 brings the terminal voltage back to its initial value.
TEST(ExciterRuns, Pss2bExcitersSettleAfterAFault) {
  // speedinput TW1 TW2 T6 TW3 TW4 T7 KS2 KS3 T8 T9, then KS1, T1 T2 T3 T4 T10 T11 and the limits
  const auto pss2b = [](const char* KS1) {
    return std::string(" 1. 2. 2. 0. 2. 0. 2. 0.1 1. 0.5 0.1 ") + KS1 +
           " 0.15 0.03 0.15 0.03 0. 0. 0. 2. -2. 2. -0.1 0.1";
  };
  struct Case {
    std::string exciter;
    bool integral;
  };
  const Case cases[] = {
      {"ST1A_PSS2B " + st1a_data + pss2b("10."), false},
      // Kvcomp Rc Xc TR VUEL KA TA VRMAX VRMIN KF TF KE EFDMAX EFDMIN TE KP KI KC
      {"EXPIC1_PSS2B 1. 0. 0. 0.02 -1. 5. 4. 1.5 -1. 0.01 1. 1. 5. 0. 0.5 4. 0. 0.2" + pss2b("2."), true},
  };
  for (const auto& [c, scheme] : {std::pair{cases[0], "IN"}, {cases[1], "IN"}, {cases[0], "DE"}, {cases[1], "DE"}}) {
    SCOPED_TRACE(c.exciter + " " + scheme);
    CaseRun run(three_bus(c.exciter, scheme), solver + "1.0 FAULT BUS A 0. 20.\n1.1 CLEAR BUS A\n60.0 STOP\n",
                "BUS G\nSYNC G1\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
    const Trajectory& t = run.trajectory;
    const std::size_t vs = exciter_column(t, "vothsg");
    double moved = 0.0;
    for (const auto& r : t.rows) moved = std::max(moved, std::abs(r[vs]));
    EXPECT_GT(moved, 1e-3) << "the stabiliser did not act";
    for (const auto& r : t.rows) {
      if (r[0] < 55.0) continue;
      EXPECT_NEAR(r[speed_col], 1.0, 1e-5) << "t = " << r[0];
      EXPECT_NEAR(r[vs], 0.0, 1e-4) << "t = " << r[0];
    }
    if (c.integral) {
      EXPECT_NEAR(t.rows.back()[v_col], t.rows.front()[v_col], 1e-4);
    }
  }
}

// The two schemes solve the same equations: with a stabilised exciter
// through a fault and its clearing, their terminal voltages, speeds and field
// voltages agree at the recorded times.
TEST(ExciterRuns, SchemesAgree) {
  const std::string exciter =
      "ST1A_IEEEST " + st1a_data + " 1. 0. 0. 0. 0. 0. 0. 0.2 0.05 0.2 0.05 5. 5. 20. -0.1 0.1 0. 0.";
  const std::string dist = solver + "1.0 FAULT BUS A 0. 20.\n1.1 CLEAR BUS A\n5.0 STOP\n";
  CaseRun in(three_bus(exciter, "IN"), dist, "BUS G\nSYNC G1\n");
  CaseRun de(three_bus(exciter, "DE"), dist, "BUS G\nSYNC G1\n");
  ASSERT_EQ(in.result.exit_code, 0) << in.result.out;
  ASSERT_EQ(de.result.exit_code, 0) << de.result.out;
  const std::size_t vf = exciter_column(in.trajectory, "vf");
  double dv = 0.0, dw = 0.0, dvf = 0.0;
  std::size_t compared = 0;
  for (const auto& a : in.trajectory.rows)
    for (const auto& b : de.trajectory.rows) {
      if (std::abs(a[0] - b[0]) > 1e-9) continue;
      dv = std::max(dv, std::abs(a[v_col] - b[v_col]));
      dw = std::max(dw, std::abs(a[speed_col] - b[speed_col]));
      dvf = std::max(dvf, std::abs(a[vf] - b[vf]));
      ++compared;
    }
  EXPECT_GT(compared, 100u);
  EXPECT_LT(dv, 1e-4);
  EXPECT_LT(dw, 1e-5);
  EXPECT_LT(dvf, 5e-3);
}
