// Two-ports and discrete controllers on the three-bus case, with the echo
// models of the test library: the records and their link branches, the
// initial end currents and the voltage Jacobian of a two-port; the reading,
// initialisation and update of controllers; the branch flows controllers
// take at initialisation, against the branch's pi equivalent.
#include <gtest/gtest.h>

#include <complex>
#include <filesystem>
#include <string>
#include <vector>

#include "component_test_support.hpp"
#include "components/dctl_groups.hpp"
#include "components/modeling.hpp"
#include "core/search.hpp"
#include "core/simtime.hpp"
#include "model_test_support.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/load.hpp"
#include "network/voltage.hpp"
#include "support/test_support.hpp"

using comptest::start_up;
using comptest::three_bus;
using testsupport::LogCapture;
using cplx = std::complex<double>;

namespace {

using testsupport::contains;

// The test library loaded in slot 2 for the test's duration: its ECHO models
// stand for the two-port and controller models of a later version.
class EchoModels : public comptest::EquipmentTest {
 protected:
  void SetUp() override {
    lib_ = (dir_ / "echo_models.so").string();
    std::filesystem::copy_file(TEST_MODEL_LIB1, lib_, std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override {
    LogCapture quiet;
    if (loaded_) MODELING_mp_UNLOAD_MDL(lib_);
    NBMDL = 1;
    comptest::EquipmentTest::TearDown();
  }
  // Reads the settings first: $BASE_MDL would take slot 1.
  void start(LogCapture& log, const std::string& extra) {
    nettest::read_case(log, {three_bus(extra)}, nettest::Upto::network);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    MODELING_mp_LOAD_MDL(lib_);
    loaded_ = true;
    start_up(log, three_bus(extra));
  }

  testsupport::ScratchDir dir_{"echo_models"};
  std::string lib_;
  bool loaded_ = false;
};

// An HVDC-like link between A and B taking 50 MW and 10 Mvar at A and
// giving them back at B.
const std::string hvdc = "TWOP ECHO HV1 A B A 0. 0. 50. 10. 0. 0. -50. -10. ;\n";

}  // namespace

TEST_F(EchoModels, TwoPortTiedToItsLinkBranch) {
  LogCapture log;
  start(log, hvdc);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  ASSERT_EQ(NBTWOP, 1);
  const std::int32_t link = searb("HV1"), a = searn("A"), b = searn("B");
  EXPECT_EQ(TWOPBRA[1], link);
  EXPECT_EQ(BRATWOP[link], 1);
  EXPECT_EQ(BRANCH_mp_BRATYPE[link], "link");
  EXPECT_EQ(seart("HV1"), 1);
  EXPECT_EQ(TWOPORIG[1], a);
  EXPECT_EQ(TWOPEXTR[1], b);
  EXPECT_EQ(TWOP_mp_TWOPBR[1], 1);
  EXPECT_DOUBLE_EQ(PORIG0[1], 0.5);
  EXPECT_DOUBLE_EQ(QEXTR0[1], -0.1);
  EXPECT_EQ(MAXNXTWOP, 11);
  // The echo model moves ix at the extremity to state 6.
  EXPECT_EQ(POSIYORIG[1], 1);
  EXPECT_EQ(POSIXEXTR[1], 6);
  // A needs no injection: what the link injects there is left for a
  // mismatch load to draw.
  const std::int32_t ma = searl("M_A");
  ASSERT_NE(ma, 0);
  EXPECT_EQ(LOADBUS[ma], a);

  // Initial end currents carry the end powers at the load-flow voltages;
  // the echo model marks each current by 1 to 4 in mode 3.
  const double* x = &TWOP_mp_XTWOP_H[3][TWOP_mp_ADXTWOP[1]];
  const cplx va = std::polar(BUS_mp_MAGV0[a], BUS_mp_PHAV0[a]), vb = std::polar(BUS_mp_MAGV0[b], BUS_mp_PHAV0[b]);
  const cplx sa = va * std::conj(cplx(x[1] - 1.0, x[0] - 2.0)), sb = vb * std::conj(cplx(x[5] - 3.0, x[2] - 4.0));
  EXPECT_NEAR(sa.real(), 0.5, 1e-14);
  EXPECT_NEAR(sa.imag(), 0.1, 1e-14);
  EXPECT_NEAR(sb.real(), -0.5, 1e-14);
  EXPECT_NEAR(sb.imag(), -0.1, 1e-14);

  // The echo residuals 8 to 11 are vx1, vy1, vx2, vy2: each voltage column
  // has a single 1.
  const std::int32_t n = twop_block_size(1);
  std::vector<double> B1(n), B2(n), B3(n), B4(n);
  EVAL_B_TWOP(1, 0.0, va.real(), va.imag(), vb.real(), vb.imag(), x, B1.data(), B2.data(), B3.data(), B4.data());
  const std::vector<double>* cols[] = {&B1, &B2, &B3, &B4};
  for (int k = 0; k < 4; ++k)
    for (int r = 0; r < n; ++r) EXPECT_NEAR((*cols[k])[r], r == 7 + k ? 1.0 : 0.0, 1e-6) << k << "," << r;

  // Integrated Jacobian: n (n + 4) + 4 entries for the two-port, last.
  long long entries = NBNZNET;
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) entries += sync_block_size(m) * (sync_block_size(m) + 2) + 2;
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i) entries += inj_block_size(i) * (inj_block_size(i) + 2) + 2;
  EXPECT_EQ(NBNZEL, entries + 11 * 15 + 4);
  EXPECT_EQ(JAC_IROW[NBNZEL], 2 * b);
  EXPECT_EQ(JAC_ICOL[NBNZEL], integrated_state_count() + 2 * NBBUS - 11 + 6);
  EXPECT_EQ(NBDEVBUS[a], 1);
}

TEST_F(EchoModels, TwoPortAtZeroVoltageStartsOpen) {
  LogCapture log;
  start(log, "BUS D 400. ;\nLFRESV D 0. 0. ;\nTWOP ECHO HV2 A D A 0. 0. 50. 10. 0. 0. -50. -10. ;\n");
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  EXPECT_TRUE(contains(log.text(),
                       "TWOP HV2                  at branch HV2                  with zero voltage: "
                       "breaker open\n"))
      << log.text();
  EXPECT_EQ(TWOP_mp_TWOPBR[1], 0);
  EXPECT_EQ(PMISM[searn("A")], PBUS0[searn("A")]);
  for (std::int32_t k = 0; k < 4; ++k) EXPECT_EQ(TWOP_mp_XTWOP_H[3][TWOP_mp_ADXTWOP[1] + k], 0.0);
}

TEST_F(EchoModels, RefusedTwoPorts) {
  struct Case {
    std::string records, line;
  };
  std::string many;
  for (int k = 1; k <= 21; ++k) many += "TWOP ECHO HV" + std::to_string(k) + " A B A 0. 0. 0. 0. 0. 0. 0. 0. ;\n";
  const Case cases[] = {
      {many, "more than    20 two-ports. Increase mxtwop"},
      {"TWOP ECHO HV1 A B A 0. 0. 50. 10. 0. 0. -50. -10. 1. ;\n",
       "TWOP ECHO                 requires    12 parameters;   13 given"},
      {"TWOP ECHO HV1 A B A 0.5 0. 50. 10. 0. 0. -50. -10. ;\n",
       "two-port " + fpad("HV1", 20) + ": either the fraction or the active power pickep up must be zero."},
      {"TWOP ECHO HV1 A B A 0. 0. 50. 10. 0. 0.5 -50. -10. ;\n",
       "two-port " + fpad("HV1", 20) + ": either the fraction or the reactive power picked up must be zero."},
      {"TWOP HVDC HV1 A B A 0. 0. 50. 10. 0. 0. -50. -10. ;\n", "Two-port model unknown"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    start(log, c.records);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.records;
    EXPECT_TRUE(contains(log.text(), "\n" + c.line + "\n")) << log.text();
  }
}

TEST_F(EchoModels, ControllersReadInitialiseAndUpdate) {
  LogCapture log;
  start(log, "DCTL ECHO C1 L1 B ;\nDCTL ECHO C2 ;\n");
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  ASSERT_EQ(NBDCTL, 2);
  EXPECT_EQ(seard("C2"), 2);
  EXPECT_EQ(DCTLON[1], 1);
  // Echo: w = (nfields, first letters of the name and of each field).
  EXPECT_EQ(ADWDCTL[2] - ADWDCTL[1], 4);
  EXPECT_EQ(std::vector<double>(&WDCTL[1], &WDCTL[5]), (std::vector<double>{2, 'C', 'L', 'B'}));
  EXPECT_EQ(ADWDCTL[3] - ADWDCTL[2], 2);
  EXPECT_EQ(WDCTL[ADWDCTL[2]], 0.0);
  EXPECT_EQ(WNAMEDCTL[4], "w");
  INI_STAT_DCTL();
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  SIMTIME_mp_T_H[3] = 2.5;
  UPD_W_DCTL(2);
  EXPECT_EQ(WDCTL[ADWDCTL[2]], 2.5);
  EXPECT_EQ(WDCTL[ADWDCTL[1]], 2.0);
}

// What a library's controller touches is not known: the parallel pass runs
// it with every other controller, in record order, on one member; without
// it the two protections of different branches stay apart.
TEST_F(EchoModels, AControllerOfALibraryIsGroupedWithEveryOther) {
  const std::string protections[] = {"DCTL line_prot P1 1.2 1 L1 ;\n", "DCTL line_prot P2 1.2 1 T1 ;\n"};
  for (const bool echo : {false, true}) {
    LogCapture log;
    start(log, protections[0] + (echo ? "DCTL ECHO C1 ;\n" : "") + protections[1]);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    ControllerGroups g;
    group_controllers(g);
    EXPECT_EQ(g.count(), echo ? 1 : 2);
    EXPECT_EQ(g.members, (echo ? std::vector<std::int32_t>{1, 2, 3} : std::vector<std::int32_t>{1, 2}));
    MODELING_mp_UNLOAD_MDL(lib_);
    loaded_ = false;
    NBMDL = 1;
  }
}

// A definition that leaves working variables alone finds them zero, whatever
// the record before it wrote.
TEST_F(EchoModels, EachDefinitionStartsFromClearedWorkingVariables) {
  LogCapture log;
  start(log, "DCTL ECHO C1 L1 B T1 ;\nDCTL ECHO ?2 ;\n");
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  ASSERT_EQ(ADWDCTL[3] - ADWDCTL[2], 100);
  EXPECT_EQ(std::vector<double>(&WDCTL[ADWDCTL[2]], &WDCTL[ADWDCTL[3]]), std::vector<double>(100, 0.0));
}

TEST_F(EchoModels, RefusedControllers) {
  struct Case {
    std::string records, line;
  };
  const Case cases[] = {
      // The name shown is what lies where field 2 would be: the next record's first field.
      {"DCTL ECHO ;\nZONE Z9 B ;\n", "DCTL Z9                   : record has less than 2 fields"},
      {"DCTL ECHO C1 ;\nDCTL PST C1 ;\n", "DCTL C1                   redefined. Not allowed"},
      {"DCTL NOPE C1 ;\n", "DCTL model not found in definition"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    start(log, c.records);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.records;
    EXPECT_TRUE(contains(log.text(), "\n" + c.line + "\n")) << log.text();
  }
}

// Branch flows from the working voltages: zero on a link whatever its
// breakers; on the line L1 (no ratio) the pi equivalent's end currents.
TEST_F(EchoModels, BranchFlowsForControllers) {
  LogCapture log;
  start(log, hvdc);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  double a1, a2, a3, a4;
  const std::int32_t link = searb("HV1");
  BRANCH_mp_BRABR_ORIG[link] = BRANCH_mp_BRABR_EXTR[link] = 1;
  CALC_INIT_MOD_mp_PQBRADCTL(link, a1, a2, a3, a4);
  EXPECT_EQ(std::vector<double>({a1, a2, a3, a4}), std::vector<double>(4, 0.0));

  const std::int32_t k = searb("L1"), o = BRANCH_mp_ORIGIN[k], e = BRANCH_mp_EXTREM[k];
  const cplx vo(VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o]), ve(VOLTAGE_mp_VX[e], VOLTAGE_mp_VY[e]);
  const cplx z = 1.0 / cplx(GSER_OE[k], BSER_OE[k]);  // series impedance
  const cplx jbo(0.0, BSH_ORIG[k]), jbe(0.0, BSH_EXTR[k]);
  {
    const cplx io = (vo - ve) / z + jbo * vo, ie = (ve - vo) / z + jbe * ve;
    CALC_INIT_MOD_mp_PQBRADCTL(k, a1, a2, a3, a4, false);
    EXPECT_NEAR(a1, io.real(), 1e-12);
    EXPECT_NEAR(a2, io.imag(), 1e-12);
    EXPECT_NEAR(a3, ie.real(), 1e-12);
    EXPECT_NEAR(a4, ie.imag(), 1e-12);
    const cplx so = vo * std::conj(io), se = ve * std::conj(ie);
    CALC_INIT_MOD_mp_PQBRADCTL(k, a1, a2, a3, a4);  // powers by default
    EXPECT_NEAR(a1, so.real(), 1e-12);
    EXPECT_NEAR(a2, so.imag(), 1e-12);
    EXPECT_NEAR(a3, se.real(), 1e-12);
    EXPECT_NEAR(a4, se.imag(), 1e-12);
  }
  // Extremity open: the origin feeds its shunt and the series impedance
  // ending in the extremity's shunt.
  BRANCH_mp_BRABR_EXTR[k] = 0;
  CALC_INIT_MOD_mp_PQBRADCTL(k, a1, a2, a3, a4, false);
  const cplx io = jbo * vo + vo / (z + 1.0 / jbe);
  EXPECT_NEAR(a1, io.real(), 1e-12);
  EXPECT_NEAR(a2, io.imag(), 1e-12);
  EXPECT_EQ(a3, 0.0);
  EXPECT_EQ(a4, 0.0);
  BRANCH_mp_BRABR_EXTR[k] = 1;
}
