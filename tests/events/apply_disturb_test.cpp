// Disturbances applied to the three-bus case of tests/data/events_case.dat:
// B1 (20 kV, machine G1) -T1- B2 (400 kV) -L1- B3 (400 kV, load LD, shunts
// C3 and CSETP3), S_BASE 100 MVA.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "components/dctl.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fileio.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "events/chgprm.hpp"
#include "events/disturb.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/net_topo.hpp"
#include "network/network_test_support.hpp"
#include "network/shunt.hpp"
#include "network/voltage.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;

class DisturbanceApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::build_case(log_, {nettest::data_file("events_case.dat")});
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
    b1_ = searn("B1");
    b2_ = searn("B2");
    b3_ = searn("B3");
    busjac_.assign(NBBUS + 1, 0);
    subjac_.assign(NET_TOPO_mp_NBSUBNET + 1, 0);
    SETTINGS_mp_DISP_CONT = 0;
    SETTINGS_mp_DISP_DISC = 0;
  }

  void TearDown() override {
    if (SETTINGS_mp_DISP_DISC) fio::close(UNITS_mp_DISC);
    SETTINGS_mp_DISP_DISC = 0;
    UDIM_mp_NBINJ = 0;
    NBTWOP = 0;
    NBDCTL = 0;
    DISTURB_mp_VFAULT_INJ_NUM = 0;
    NET_TOPO_mp_BUSSUBNET[b1_] = 0;
    NET_TOPO_mp_SBASES[1] = SBASE;
    SETTINGS_mp_OMEGA_REF.assign("COI");
    SIMTIME_mp_T_H[3] = 0.0;
  }

  void open_disc_trace() {
    UNITS_mp_DISC = fio::open((log_.dir() / "disc.txt").string(), fio::Status::Replace, fio::Action::Write);
    SETTINGS_mp_DISP_DISC = 1;
  }
  std::string disc_trace() {
    fio::flush(UNITS_mp_DISC);
    return testsupport::read_file(log_.dir() / "disc.txt");
  }

  // Reads a disturbance file of the given lines; the table is then fresh.
  void read(const std::string& text) {
    auto p = log_.dir().write("dist.txt", text);
    UNITS_mp_DIST = fio::open(p.string(), fio::Status::Old, fio::Action::Read);
    DISTURB_MOD_mp_GET_DISTURB();
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
  }

  // Applies what is due at time t; returns what the call wrote on the log.
  std::string apply(double t) {
    SIMTIME_mp_T_H[3] = t;
    const std::size_t before = log_.text().size();
    DISTURB_MOD_mp_APPLY_DISTURB(tnext_, nstep_, hreset_, jacref_, subjac_, busjac_);
    return log_.text().substr(before);
  }

  void read_and_apply(const std::string& entry, double t = 1.0) {
    read("1.0 " + entry + "\n2.0 STOP\n");
    apply(t);
  }

  testsupport::LogCapture log_;
  std::int32_t b1_ = 0, b2_ = 0, b3_ = 0;
  double tnext_ = -1.0;
  std::int32_t nstep_ = 7;
  logical hreset_ = 0;
  logical jacref_ = 0;
  std::vector<logical> subjac_;
  std::vector<logical> busjac_;
};

// An entry is due once the time has reached it up to the engines' time
// tolerance, whatever the minimum step: not never when hmin/2 is below the
// spacing of doubles at t, not early by up to hmin/2 when hmin is large.
TEST_F(DisturbanceApplication, DueEntriesInFileOrder) {
  open_disc_trace();
  UNITS_mp_OUT = fio::open((log_.dir() / "cont.txt").string(), fio::Status::Replace, fio::Action::Write);
  SETTINGS_mp_DISP_CONT = 1;
  hmin = 1e-20;  // 1.0 + hmin/2 == 1.0
  read(
      "1.0 FAULT BUS B3 0. 0.\n"
      "1.0 CLEAR BUS B3\n"
      "1.0000000001 CHGPRM BRANCH L1 PHAN 1.\n"
      "1.025 CHGPRM BRANCH L1 MAGN 1.\n"
      "2.0 STOP\n");
  const double magn = BRANCH_mp_MAGN[searb("L1")];
  const double phase = BRAPHASE[searb("L1")];

  const std::string log = apply(1.0);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log;
  EXPECT_EQ(log, "");
  // The clear followed the fault: the bus ends unfaulted.
  EXPECT_EQ(YFAULT[b3_], 0.0);
  EXPECT_NEAR(BRAPHASE[searb("L1")], phase + kPi / 180.0, 1e-15);  // a rounding ahead: due
  EXPECT_EQ(BRANCH_mp_MAGN[searb("L1")], magn);
  EXPECT_EQ(tnext_, 1.025);
  EXPECT_EQ(nstep_, 0);
  EXPECT_TRUE(hreset_ && jacref_);
  const std::string trace = disc_trace();
  EXPECT_EQ(trace,
            "t =    1.0000 FAULT BUS B3 0. 0.\n"
            "t =    1.0000 Zero-resistance fault at bus B3\n"
            "t =    1.0000 CLEAR BUS B3\n"
            "t =    1.0000 CHGPRM BRANCH L1 PHAN 1.\n");

  // Again at the same time, with a minimum step of twice the distance to
  // the next entry: nothing is applied twice, and nothing early.
  nstep_ = 5;
  hmin = 0.0625;
  EXPECT_EQ(apply(1.0), "");
  EXPECT_EQ(BRANCH_mp_MAGN[searb("L1")], magn);
  EXPECT_EQ(tnext_, 1.025);
  EXPECT_EQ(nstep_, 5);
  EXPECT_EQ(disc_trace(), trace);

  // Once the STOP entry is due the next time is the present one.
  apply(2.0);
  EXPECT_NEAR(BRANCH_mp_MAGN[searb("L1")], magn + 0.01, 1e-15);
  EXPECT_EQ(tnext_, 2.0);

  fio::close(UNITS_mp_OUT);
  SETTINGS_mp_DISP_CONT = 0;
  const std::string cont = testsupport::read_file(log_.dir() / "cont.txt");
  EXPECT_TRUE(cont.starts_with("t =    1.0000          Horizon reached \nt =    1.0000 FAULT BUS B3 0. 0.\n")) << cont;
  EXPECT_TRUE(cont.ends_with("t =    2.0000          Horizon reached \nt =    2.0000 CHGPRM BRANCH L1 MAGN 1.\n"
                             "t =    2.0000 STOP\n"))
      << cont;
}

TEST_F(DisturbanceApplication, FaultAdmittances) {
  open_disc_trace();
  struct Case {
    std::string entry;
    double r, x;         // ohms
    double subnet_base;  // MVA of the bus's sub-network, 0 for the transmission network
    std::string note;    // discrete-trace line of a solid fault
  };
  const Case cases[] = {
      {"FAULT BUS B1 1 10", 1.0, 10.0, 0.0, ""},
      {"FAULT BUS B1 1 10", 1.0, 10.0, 50.0, ""},
      {"FAULT BUS B3 -1 5", -1.0, 5.0, 0.0, ""},  // a negative resistance is accepted with a positive reactance
      {"FAULT BUS B3 2", 2.0, 0.0, 0.0, ""},
      {"FAULT BUS B3 0 0", 0.0, 0.0, 0.0, "t =    1.0000 Zero-resistance fault at bus B3\n"},
      {"FAULT BUS B3 1e-9", 1e-9, 0.0, 0.0, "t =    1.0000 Forced zero-impedance fault at bus B3\n"},
  };
  for (const Case& c : cases) {
    const std::int32_t bus = searn(c.entry.substr(10, 2));
    if (c.subnet_base > 0.0) {
      NET_TOPO_mp_BUSSUBNET[bus] = 1;
      NET_TOPO_mp_SBASES[1] = c.subnet_base;
    }
    const std::size_t before = disc_trace().size();
    const std::string& entry = c.entry;
    read_and_apply(entry);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();

    const double s = c.subnet_base > 0.0 ? c.subnet_base : 100.0;
    const double zbase = VNOM[bus] * VNOM[bus] / s;
    const std::complex<double> y = 1.0 / std::complex<double>(c.r / zbase, c.x / zbase);
    const bool solid = !c.note.empty();
    const double g = solid ? 1e6 : y.real();
    const double b = solid ? 1e6 : y.imag();
    EXPECT_NEAR(GFAULT[bus], g, 1e-12 * std::abs(g)) << entry;
    EXPECT_NEAR(BFAULT[bus], b, 1e-12 * std::abs(b)) << entry;
    EXPECT_NEAR(YFAULT[bus], std::hypot(g, b), 1e-12 * std::hypot(g, b)) << entry;
    const std::string trace = disc_trace().substr(before);
    EXPECT_EQ(trace.substr(trace.find('\n') + 1), c.note) << entry;
    NET_TOPO_mp_BUSSUBNET[bus] = 0;
  }
}

TEST_F(DisturbanceApplication, RefusedEntries) {
  struct Case {
    std::string entry;
    std::string message;
    bool entry_line = true;
  };
  const std::string mistake = "Mistake in disturbance description: ";
  const std::string bad = "Error in disturbance description:";
  const std::string missing = "Error in disturbance description - missing parameters:";
  const Case cases[] = {
      {"fault BUS B3 0 0", mistake + "unknown disturbance type"},
      {"FAULT BUS B3 -1 0", " Something terribly wrong with the FAULT description", false},
      {"FAULT BUS NOPE 0 0", mistake + "bus unknown"},
      {"FAULT BRANCH L1 0 0", bad},
      {"FAULT BUS B3", missing},
      {"FAULT BUS B3 abc", bad},
      {"BREAKER SYNC_MACH G1 1", mistake + "breaker status must be 0"},
      {"BREAKER SYNC_MACH G9 0", mistake + "unknown sync machine"},
      {"BREAKER BRANCH L1 0 2", mistake + "breaker status must be 0 or 1"},
      {"BREAKER BRANCH NOPE 0 0", mistake + "branch unknown"},
      {"BREAKER SWITCH L1 0 0", bad},
      {"BREAKER SYNC_MACH G1 0", "No energized island in the system. Game over !", false},
      {"CLEAR BUS NOPE", " " + mistake + "bus unknown"},
      {"CHGPRM BRANCH L1 RATIO 1", mistake + "unknown parameter"},
      {"CHGPRM SHUNT C3 GSH 1", mistake + "unknown parameter"},
      {"CHGPRM SHUNT NOPE BSH 1", mistake + "shunt unknown"},
      {"CHGPRM SHUNT CSETP3 BSH 1", missing},  // "SETP" in the name calls for a unit
      {"CHGPRM LINE L1 X 1 1", bad},
      {"CHGPRM EXC G1 V0 1 -1", mistake + "negative duration not allowed"},
      {"CHGPRM EXC G1 KX 1 1", mistake + "unknown parameter"},
      {"CHGPRM EXC G9 V0 1 1", mistake + "unknown sync machine"},
      {"CHGPRM EXC G1 V0 10 %", missing},
      {"CHGPRM TOR G1 V0 1 MVAR 1", bad},  // no unit mark of TOR: MVAR is read as the duration
      {"CHGPRM INJ W9 P 1 1", mistake + "unknown injector"},
      {"CHGPRM TWOP HV P 1 1", mistake + "unknown two-port injector"},
      {"CHGPRM DCTL OLTC VREF 1 1", mistake + "unknown discrete controller"},
      {"CONTINUE SOLVER XX 0.01 0.001 0", mistake + "ignored unknown method in CONTINUE SOLVER statement:"},
      {"CONTINUE SOLVER BD 0.01 0.001 -1", mistake + "latenttol < 0 in CONTINUE SOLVER statement:"},
      {"CONTINUE SOLVER BD 0.001 0.01 0", mistake + "hbar < hmin in CONTINUE SOLVER statement:"},
      {"CONTINUE SOLVER BD 0.01 0 0", mistake + "hmin <= 0 in CONTINUE SOLVER statement:"},
      // 2.0 + 1e-20 == 2.0: the time could not move at the STOP time.
      {"CONTINUE SOLVER BD 0.01 1e-20 0",
       mistake + "hmin too small for the time to move in CONTINUE SOLVER statement:"},
      {"CONTINUE SOLVER BD 0.01 0.001 0 XYZ",
       mistake + "ignored unknown Jacobian code in CONTINUE SOLVER statement:"},
      {"CONTINUE DISPLAY 0", mistake + "plot step <= 0 in CONTINUE DISPLAY statement:"},
      {"CONTINUE DISPLAY -0.01", mistake + "plot step <= 0 in CONTINUE DISPLAY statement:"},
      {"VFAULT BUS B3 0.9", " The voltage-fault injector is not available in this case"},
  };
  for (const Case& c : cases) {
    const double phase = BRAPHASE[searb("L1")];
    read("1.0 " + c.entry + "\n1.0 CHGPRM BRANCH L1 PHAN 10\n2.0 STOP\n");
    const std::string log = apply(1.0);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.entry;
    const std::string expected =
        "STOP CALL FROM apply_disturb: \n\nt =    1.0000" + c.message + "\n" + (c.entry_line ? c.entry + "\n" : "");
    EXPECT_TRUE(log.ends_with(expected)) << c.entry << "\n" << log;
    // An embedding program reads the reason as the last message.
    EXPECT_EQ(ERR_LOG.trim(), "ERROR CALL FROM apply_disturb t =    1.0000" + std::string(rtrim(c.message))) << c.entry;
    EXPECT_EQ(BRAPHASE[searb("L1")], phase) << c.entry;  // the call ended at the refused entry
    EXPECT_EQ(tnext_, 1.0) << c.entry;
    SETTINGS_mp_ERROR_FLAG = false;
    SETTINGS_mp_END_SIMUL = false;
  }
}

// A fault impedance beyond what a double holds in per unit (a huge value
// on a low-voltage bus) has no admittance: refused, never applied as NaN.
// The reason is on the log, on the discrete trace and in the last message.
TEST_F(DisturbanceApplication, FaultImpedanceBeyondRangeIsRefused) {
  open_disc_trace();
  const double vnom = VNOM[b1_];
  VNOM[b1_] = 0.4;  // a base impedance of 0.0016 ohm
  read("1.0 FAULT BUS B1 1e306 0\n2.0 STOP\n");
  const std::string log = apply(1.0);
  VNOM[b1_] = vnom;
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  const std::string reason = "t =    1.0000 Something terribly wrong with the FAULT description";
  EXPECT_TRUE(log.ends_with("STOP CALL FROM apply_disturb: \n\n" + reason + "\n")) << log;
  EXPECT_TRUE(disc_trace().ends_with(reason + "\n")) << disc_trace();
  EXPECT_EQ(ERR_LOG.trim(), "ERROR CALL FROM apply_disturb " + reason);
  EXPECT_EQ(YFAULT[b1_], 0.0);
  EXPECT_EQ(GFAULT[b1_], 0.0);
  SETTINGS_mp_ERROR_FLAG = false;
  SETTINGS_mp_END_SIMUL = false;
}

TEST_F(DisturbanceApplication, LoadFlowDumpEventWritesTheFileAndGoesOn) {
  const std::string path = (log_.dir() / "lf.dat").string();
  log_.dir().write("lf.dat", "stale\n");
  VOLTAGE_mp_VX[b3_] = 0.0;
  VOLTAGE_mp_VY[b3_] = -0.9;
  read("1.0 LFRESV " + path + "\n1.0 CHGPRM BRANCH L1 PHAN 10\n2.0 STOP\n");
  const double phase = BRAPHASE[searb("L1")];
  const std::string log = apply(1.0);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log;
  EXPECT_NE(BRAPHASE[searb("L1")], phase);  // the next due entry was applied in the same call
  const std::string dump = testsupport::read_file(path);
  EXPECT_FALSE(dump.starts_with("stale"));
  EXPECT_NE(dump.find("LFRESV B3  0.900000 -1.5707963E+00 ;\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("TRANSFO T1 B1 B2 "), std::string::npos) << dump;

  // A file that cannot be created is reported and the run goes on.
  const std::string bad = (log_.dir() / "no_dir" / "lf.dat").string();
  read("1.0 LFRESV " + bad + "\n2.0 STOP\n");
  const std::string warned = apply(1.0);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << warned;
  EXPECT_NE(warned.find("t =    1.0000 Unable to open " + bad + " file\n"), std::string::npos) << warned;
}

TEST_F(DisturbanceApplication, BreakerReformsIslands) {
  read_and_apply("BREAKER BRANCH L1 1 0");
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
  const std::int32_t l1 = searb("L1");
  EXPECT_EQ(BRANCH_mp_BRABR_ORIG[l1], 1);
  EXPECT_EQ(BRANCH_mp_BRABR_EXTR[l1], 0);
  EXPECT_NE(ISLAND_mp_ISL[b2_], 0);
  EXPECT_EQ(ISLAND_mp_ISL[b3_], 0);
  EXPECT_EQ(LOADBR[1], 0);  // left without energy
  EXPECT_EQ(nstep_, 0);
  EXPECT_TRUE(hreset_ && jacref_);
}

TEST_F(DisturbanceApplication, VoltageFault) {
  // A stand-in for the voltage-fault injector that the injector reader appends.
  UDIM_mp_NBINJ = 1;
  const std::int32_t k = SYNC_mp_NBSYNC + 1;
  DISTURB_mp_VFAULT_INJ_NUM = k;
  const double v3 = std::hypot(VOLTAGE_mp_VX_H[b3_], VOLTAGE_mp_VY_H[b3_]);
  ASSERT_NEAR(v3, 1.0093292451055813, 1e-12);  // the load-flow voltage

  struct Case {
    double target;
    double susceptance;
  };
  // The thresholds are strict: a target on one starts with the next value.
  const Case cases[] = {{0.95, 100.0}, {0.8, 300.0}, {0.5, 1500.0}, {0.1, 2500.0}, {0.006, 2500.0}};
  for (const Case& c : cases) {
    INJBR[k] = 0;
    INJ_mp_BUS_INJ[k] = 0;
    read_and_apply("VFAULT BUS B3 " + std::to_string(c.target));
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
    EXPECT_EQ(INJ_mp_BUS_INJ[k], b3_);
    EXPECT_EQ(INJBR[k], 1);
    EXPECT_EQ(DISTURB_mp_VFAULT_VAL, c.target);
    EXPECT_EQ(DISTURB_mp_VFAULT_BFAULT_VAL, c.susceptance) << c.target;
    EXPECT_NEAR(DISTURB_mp_VFAULT_V_PRE, v3, 1e-12);
    EXPECT_EQ(YFAULT[b3_], 0.0);
  }

  // Any CLEAR ends the voltage fault, whatever bus it names, without a message.
  std::string log = apply(1.0);
  read_and_apply("CLEAR BUS B2");
  EXPECT_EQ(INJBR[k], 0);
  EXPECT_EQ(log_.text().find("No fault"), std::string::npos);

  // Without a name the cleared bus is found and recorded in the entry.
  INJBR[k] = 1;
  read_and_apply("CLEAR BUS");
  EXPECT_EQ(INJBR[k], 0);
  EXPECT_EQ(DISTTEXT[1].str(), "CLEAR BUS B3");

  // A target of 0.005 or less is a solid fault; the injector stays out.
  read_and_apply("VFAULT BUS B3 0.005");
  EXPECT_EQ(INJBR[k], 0);
  EXPECT_EQ(YFAULT[b3_], std::hypot(1e6, 1e6));

  // Nothing left to clear.
  read_and_apply("CLEAR BUS");
  nstep_ = 3, hreset_ = 0, jacref_ = 0;
  read("1.0 CLEAR BUS\n2.0 STOP\n");
  YFAULT[b3_] = 0.0;
  log = apply(1.0);
  EXPECT_EQ(log, "t =    1.0000 No fault to be cleared at bus . No action taken\n");
  EXPECT_EQ(nstep_, 0);
  EXPECT_TRUE(hreset_ && jacref_);
}

TEST_F(DisturbanceApplication, ImmediateParameterChanges) {
  const std::int32_t l1 = searb("L1");
  const double magn = BRANCH_mp_MAGN[l1];
  const double phase = BRAPHASE[l1];
  read("1.0 CHGPRM BRANCH L1 MAGN 5\n1.0 CHGPRM BRANCH L1 PHAN 30\n2.0 STOP\n");
  apply(1.0);
  EXPECT_NEAR(BRANCH_mp_MAGN[l1], magn + 0.05, 1e-15);
  EXPECT_NEAR(BRAPHASE[l1], phase + kPi / 6.0, 1e-15);

  // Shunt C3: 50 Mvar at 400 kV on 100 MVA, 0.5 pu.
  struct Case {
    std::string entry;
    double bsh;
  };
  const Case cases[] = {
      {"C3 QNOM 10", 0.6},
      {"C3 BSH 1e-4", 0.5 + 1e-4 * 400.0 * 400.0 / 100.0},  // siemens
      {"C3 BSH 20 %", 0.6},
      {"C3 BSH 30 MVAR", 0.8},
      {"C3 BSH 80 SETP%", 0.4},
      {"C3 BSH 2e-4 SETP", 2e-4 * 400.0 * 400.0 / 100.0},
      {"C3 QNOM 70 SETPMVAR", 0.7},
      {"CSETP3 QNOM 10 MVAR", 0.6},
  };
  for (const Case& c : cases) {
    const std::int32_t s = sears(rtrim(c.entry.substr(0, c.entry.find(' '))));
    SHUNT_mp_BSH[s] = 0.5;
    read_and_apply("CHGPRM SHUNT " + c.entry);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << c.entry << log_.text();
    EXPECT_NEAR(SHUNT_mp_BSH[s], c.bsh, 1e-14) << c.entry;
  }
  read_and_apply("CHGPRM SHUNT C3 BSH 10 SETPQ");
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);  // a unit word shunts do not convert
}

TEST_F(DisturbanceApplication, Ramp) {
  const std::int32_t iv0 = sear_prm_exc(1, "V0");
  ASSERT_NE(iv0, 0);
  SYNC_mp_PRMEXC[iv0] = 1.0;
  read("5.0 CHGPRM EXC G1 V0 1 1\n10.0 STOP\n");
  apply(5.0);
  ASSERT_EQ(NBCHGPRM, 1);
  EXPECT_EQ(busjac_[b1_], 1);
  EXPECT_EQ(busjac_[b2_] + busjac_[b3_], 0);
  EXPECT_EQ(nstep_, 0);
  EXPECT_TRUE(hreset_ && jacref_);
  EXPECT_EQ(SYNC_mp_PRMEXC[iv0], 1.0);  // nothing moves before the steps

  UPDATE_PRM(5.5);
  EXPECT_DOUBLE_EQ(SYNC_mp_PRMEXC[iv0], 1.5);
  EXPECT_FALSE(CHGPRM_DONE[1]);
  UPDATE_PRM(6.0);
  EXPECT_EQ(SYNC_mp_PRMEXC[iv0], 2.0);
  EXPECT_TRUE(CHGPRM_DONE[1]);
  SYNC_mp_PRMEXC[iv0] = 9.0;  // a finished ramp is no longer written
  UPDATE_PRM(7.0);
  EXPECT_EQ(SYNC_mp_PRMEXC[iv0], 9.0);
  CHGPRM_mp_REWIND(6.0);  // finished by then: left alone
  EXPECT_EQ(SYNC_mp_PRMEXC[iv0], 9.0);
  EXPECT_TRUE(CHGPRM_DONE[1]);

  // A step to 6.2 abandoned when the run ends at the accepted 5.75: the ramp
  // finished by the abandoned evaluation is back at 5.75, unfinished, and
  // goes on from there.
  CHGPRM_DONE[1] = 0;
  SYNC_mp_PRMEXC[iv0] = 1.0;
  UPDATE_PRM(6.2);
  ASSERT_TRUE(CHGPRM_DONE[1]);
  CHGPRM_mp_REWIND(5.75);
  EXPECT_DOUBLE_EQ(SYNC_mp_PRMEXC[iv0], 1.75);
  EXPECT_FALSE(CHGPRM_DONE[1]);
  UPDATE_PRM(5.9);
  EXPECT_DOUBLE_EQ(SYNC_mp_PRMEXC[iv0], 1.9);
  SYNC_mp_PRMEXC[iv0] = 9.0;
  CHGPRM_DONE[1] = 1;

  // Zero duration: the target at the first evaluation. The engine's copies
  // receive every value written.
  read("7.0 CHGPRM EXC G1 V0 3 0\n10.0 STOP\n");
  apply(7.0);
  static std::vector<std::pair<char, double>> seen;
  seen.clear();
  CHGPRM_mp_EVALUATE(7.01, [](char kind, std::int32_t, double v) { seen.emplace_back(kind, v); });
  EXPECT_EQ(SYNC_mp_PRMEXC[iv0], 12.0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_pair('e', 12.0));
}

TEST_F(DisturbanceApplication, RampUnits) {
  // Stand-ins for one injector W1 at B3, one two-port HV from B2 to B3 and
  // one controller OLTC, each with one named value.
  UDIM_mp_NBINJ = 1;
  UDIM_mp_INJNAME[1].assign("W1");
  INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + 1] = b3_;
  UDIM_mp_ADPRMINJ[1] = 1, UDIM_mp_ADPRMINJ[2] = 2;
  PRMNAMEINJ[1].assign("P");
  NBTWOP = 1;
  TWOP_mp_TWOPNAME[1].assign("HV");
  TWOPORIG[1] = b2_, TWOPEXTR[1] = b3_;
  TWOP_mp_ADPRMTWOP[1] = 1, TWOP_mp_ADPRMTWOP[2] = 2;
  PRMNAMETWOP[1].assign("PSET");
  NBDCTL = 1;
  DCTLNAME[1].assign("OLTC");
  ADWDCTL[1] = 1, ADWDCTL[2] = 2;
  WNAMEDCTL[1].assign("VREF");
  search_index_changed(SearchTable::injector);
  search_index_changed(SearchTable::twoport);
  search_index_changed(SearchTable::controller);
  const std::int32_t itor = ADPRMTOR[1];
  const fchar<10> tor_name = PRMNAMETOR[itor];
  PRMNAMETOR[itor].assign("PM");
  const std::int32_t iexc = sear_prm_exc(1, "V0");

  struct Case {
    std::string entry;
    double* value;
    double v0, v1;
  };
  // G1: 500 MVA, turbine 450 MW; bases 100 MVA.
  const Case cases[] = {
      {"EXC G1 V0 10 % 2", &SYNC_mp_PRMEXC[iexc], 2.0, 2.2},
      {"EXC G1 V0 50 SETP 0", &SYNC_mp_PRMEXC[iexc], 2.0, 50.0},
      {"EXC G1 V0 80 SETP% 0", &SYNC_mp_PRMEXC[iexc], 2.0, 1.6},
      {"EXC G1 V0 50 MVAR 1", &SYNC_mp_PRMEXC[iexc], 2.0, 2.1},
      {"EXC G1 V0 250 SETPMVAR 1", &SYNC_mp_PRMEXC[iexc], 2.0, 0.5},
      {"EXC G1 V0 0.5 1", &SYNC_mp_PRMEXC[iexc], 2.0, 2.5},
      {"TOR G1 PM 45 MW 1", &SYNC_mp_PRMTOR[itor], 0.8, 0.9},
      {"TOR G1 PM 0.6 SETP 1", &SYNC_mp_PRMTOR[itor], 0.8, 0.6},
      {"INJ W1 P 5 MW 1", &UDIM_mp_PRMINJ[1], 1.0, 1.05},
      {"INJ W1 P -20 MVAR 1", &UDIM_mp_PRMINJ[1], 1.0, 0.8},
      {"INJ W1 P 50 % 1", &UDIM_mp_PRMINJ[1], 1.0, 1.5},
      {"TWOP HV PSET 20 MW 1", &TWOP_mp_PRMTWOP[1], 1.0, 1.2},
      {"TWOP HV PSET 3 SETP 1", &TWOP_mp_PRMTWOP[1], 1.0, 3.0},
      {"DCTL OLTC VREF 10 MW 1", &WDCTL[1], 1.0, 1.1},
      {"DCTL OLTC VREF 2 % 1", &WDCTL[1], 1.0, 1.02},
  };
  for (const Case& c : cases) {
    *c.value = c.v0;
    std::fill(busjac_.begin(), busjac_.end(), 0);
    read_and_apply("CHGPRM " + c.entry);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << c.entry << "\n" << log_.text();
    ASSERT_EQ(NBCHGPRM, 1) << c.entry;
    EXPECT_EQ(CHGPRM_V0[1], c.v0) << c.entry;
    EXPECT_NEAR(CHGPRM_V1[1], c.v1, 1e-14) << c.entry;
    const bool two_port = c.entry.starts_with("TWOP");
    const bool injector = c.entry.starts_with("INJ");
    const bool controller = c.entry.starts_with("DCTL");
    EXPECT_EQ(busjac_[b1_], !two_port && !injector && !controller) << c.entry;
    EXPECT_EQ(busjac_[b2_], two_port) << c.entry;
    EXPECT_EQ(busjac_[b3_], two_port || injector) << c.entry;
    UPDATE_PRM(100.0);
    EXPECT_NEAR(*c.value, c.v1, 1e-14) << c.entry;
  }

  // Unit words a kind does not convert are refused.
  for (const char* entry : {"INJ W1 P 10 SETP% 1", "DCTL OLTC VREF 1 SETP 1", "TOR G1 PM 5 MVAR 1",
                            "EXC G1 V0 5 MW 1", "INJ W1 P 5 SETPMW 1"}) {
    read("1.0 CHGPRM " + std::string(entry) + "\n2.0 STOP\n");
    const std::string log = apply(1.0);
    EXPECT_TRUE(log.ends_with("t =    1.0000Error in disturbance description:\nCHGPRM " + std::string(entry) + "\n"))
        << log;
    EXPECT_EQ(NBCHGPRM, 0);
    SETTINGS_mp_ERROR_FLAG = false;
  }
  PRMNAMETOR[itor] = tor_name;
}

TEST_F(DisturbanceApplication, ContinueSolver) {
  struct Case {
    std::string code;
    bool jac_refresh;
    bool subnets;  // every network system flagged
    std::vector<logical> buses;  // B1, B2, B3 after the call
  };
  // Before the CONTINUE entry, a fault raised the refresh flags and a ramp
  // flagged B1; B2 was flagged by the caller.
  const Case cases[] = {
      {"", true, false, {1, 1, 0}},   {"ALL", true, false, {1, 1, 0}}, {"NET", false, true, {0, 1, 0}},
      {"ABL", false, false, {1, 1, 1}}, {"IBL", false, false, {1, 1, 0}}, {"NOT", false, false, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    nstep_ = 7, hreset_ = 0, jacref_ = 0;
    std::fill(busjac_.begin(), busjac_.end(), 0);
    std::fill(subjac_.begin(), subjac_.end(), 0);
    busjac_[b2_] = 1;
    read("1.0 FAULT BUS B3 0 0\n1.0 CHGPRM EXC G1 V0 1 1\n1.0 CONTINUE SOLVER TR 0.02 0.002 0.1 " + c.code +
         "\n2.0 STOP\n");
    apply(1.0);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
    EXPECT_TRUE(INT_SCHEME == "TR");
    EXPECT_EQ(hbar, 0.02);
    EXPECT_EQ(hmin, 0.002);
    EXPECT_EQ(latenttol, 0.1);
    EXPECT_EQ(nstep_, 7) << c.code;  // back to its value on entry
    EXPECT_FALSE(hreset_) << c.code;
    EXPECT_EQ(jacref_ != 0, c.jac_refresh) << c.code;
    EXPECT_EQ(subjac_[0] != 0, c.subnets) << c.code;
    EXPECT_EQ((std::vector<logical>{busjac_[b1_], busjac_[b2_], busjac_[b3_]}), c.buses) << c.code;
  }

  read_and_apply("CONTINUE SOLVER BE 0.005 0.005 0");  // equal bounds are accepted
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_TRUE(INT_SCHEME == "BE");
  read_and_apply("CONTINUE SOLVER BD 0.01");  // incomplete: passed over
  EXPECT_TRUE(INT_SCHEME == "BE");
}

TEST_F(DisturbanceApplication, DisplayAndIgnoredEntries) {
  read_and_apply("CONTINUE DISPLAY 0.02");
  EXPECT_EQ(PLOT_STEP, 0.02);
  read("1.0 CONTINUE FOO 1\n1.0 CONTINUE\n1.0 LFRESV\n1.0 CHGPRM BRANCH L1 PHAN 10\n2.0 STOP\n");
  const double phase = BRAPHASE[searb("L1")];
  const std::string log = apply(1.0);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_EQ(log, "Ignored CONTINUE statement: \nt =    1.0000         CONTINUE FOO 1\n");
  // LFRESV without a file name ends the call: the next entry waits.
  EXPECT_EQ(BRAPHASE[searb("L1")], phase);
  EXPECT_EQ(tnext_, 1.0);
  apply(1.0);
  EXPECT_NE(BRAPHASE[searb("L1")], phase);
}

TEST_F(DisturbanceApplication, JacobianRequest) {
  // In the centre-of-inertia frame the request is only a warning and ends the call.
  read("1.0 JAC dumpdir/jac\n1.0 CHGPRM BRANCH L1 PHAN 10\n2.0 STOP\n");
  const double phase = BRAPHASE[searb("L1")];
  std::string log = apply(1.0);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_TRUE(WARN_FLAG);
  EXPECT_TRUE(log.ends_with("t =    1.0000 Warning: this feature has not been thoroughly tested with COI reference "
                            "frame\nJAC dumpdir/jac\n"))
      << log;
  EXPECT_FALSE(JAC_DUMP_REQ);
  EXPECT_EQ(tnext_, 1.0);
  EXPECT_EQ(BRAPHASE[searb("L1")], phase);

  SETTINGS_mp_OMEGA_REF.assign("SYN");
  read_and_apply("JAC dumpdir/jac");
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_TRUE(JAC_DUMP_REQ);
  EXPECT_EQ(JAC_DUMP_NAME.str(), "dumpdir/jac");
  EXPECT_TRUE(jacref_);

  read_and_apply("JAC ''");
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_TRUE(log_.text().ends_with(" Mistake in disturbance description: cannot give empty file name\nJAC ''\n"));
}

}  // namespace
