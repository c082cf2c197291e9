// The integrated time loop run in-process on a case whose governor keeps
// toggling its discrete variable: the initial pass, the repeats up to the
// per-step limit, the limit cycle that redoes the step at the minimum step,
// and the acceptance at the minimum step; and the discrete-trace line.
#include <gtest/gtest.h>

#include <string>

#include "components/tor_model.hpp"
#include "core/discrete_trace.hpp"
#include "core/fileio.hpp"
#include "core/units.hpp"
#include "events/disturb.hpp"
#include "events/gnuplot.hpp"
#include "integrated/simul_integr.hpp"
#include "integrated_test_support.hpp"

namespace {

std::size_t occurrences(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

// The machine's TGOV1 governor, whose valve limit flips at every discrete
// update. Its upper valve limit is set at the steady valve position, so that
// held or free, the valve equation has the same solution: the toggling
// changes nothing but the discrete variable.
hovrin_tor_model tgov1 = nullptr;

void toggling_tgov1(const int32_t* machine, const char* name, const int32_t* mode, int32_t* NBX, int32_t* NBZ,
                    int32_t* NBDATA, int32_t* NBPRM, double* prm, char* PRMNAME, int32_t* NBOBS, char* OBSNAME,
                    int32_t* OUTPOS, int32_t* EQTYP, double* EQTC, const double* t, const double* P, const double* Tm0,
                    const double* speed, double* x, int32_t* z, double* f, double* obs, size_t name_len,
                    size_t prmname_len, size_t obsname_len) {
  tgov1(machine, name, mode, NBX, NBZ, NBDATA, NBPRM, prm, PRMNAME, NBOBS, OBSNAME, OUTPOS, EQTYP, EQTC, t, P, Tm0,
        speed, x, z, f, obs, name_len, prmname_len, obsname_len);
  if (*mode == 5) {
    z[0] = z[0] == 0 ? 1 : 0;
    EQTYP[1] = z[0] != 0 ? 0 : 3;  // the valve equation: held (algebraic) or the valve's derivative
  }
}

class TogglingGovernor : public comptest::EquipmentTest {
 protected:
  void SetUp() override {
    std::string records = inttest::data_file("three_bus_sync.dat");
    const std::string governor = "TOR 1ST_ORDER 0.3 7. 0.05 ;";
    records.replace(records.find(governor), governor.size(), "TOR TGOV1 0.05 0.5 9. 0. 1. 5. 0. ;");
    ASSERT_NO_FATAL_FAILURE(inttest::build_case(log_, "$SCHEME IN ;\n" + records));
    const std::int32_t m = 1;
    const double valve = XSYNC_H[3][ADXSYNC[m] + 10 + NBXEXC[m] + 2];
    SYNC_mp_PRMTOR[ADPRMTOR[m] + 2] = valve;  // VMAX
    tgov1 = TORPTR[m];
    ASSERT_NE(tgov1, nullptr);
    TORPTR[m] = toggling_tgov1;

    UNITS_mp_OUT = fio::open((log_.dir() / "cont.txt").string(), fio::Status::Replace, fio::Action::Write);
    UNITS_mp_DISC = fio::open((log_.dir() / "disc.txt").string(), fio::Status::Replace, fio::Action::Write);
    SETTINGS_mp_DISP_CONT = SETTINGS_mp_DISP_DISC = 1;
    NBCURVE = 0;  // the limit-cycle lines go to the log only without run-time curves
    OBS_FILE_OPEN = 0;
  }
  void TearDown() override {
    TORPTR[1] = tgov1;
    fio::close(UNITS_mp_OUT);
    fio::close(UNITS_mp_DISC);
    SETTINGS_mp_DISP_CONT = SETTINGS_mp_DISP_DISC = 0;
    SETTINGS_mp_END_SIMUL = 0;
    comptest::EquipmentTest::TearDown();
  }

  void run(const std::string& disturbances) {
    auto p = log_.dir().write("dist.txt", disturbances);
    UNITS_mp_DIST = fio::open(p.string(), fio::Status::Old, fio::Action::Read);
    DISTURB_MOD_mp_GET_DISTURB();
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
    std::int32_t status = -1;
    SIMUL_INTEGRATED(status);
    EXPECT_EQ(status, 0);
    fio::flush(UNITS_mp_OUT);
    fio::flush(UNITS_mp_DISC);
    cont_ = testsupport::read_file(log_.dir() / "cont.txt");
    disc_ = testsupport::read_file(log_.dir() / "disc.txt");
  }

  testsupport::LogCapture log_;
  std::string cont_, disc_;
};

}  // namespace

TEST_F(TogglingGovernor, RepeatsThenLimitsThenLimitCycle) {
  // Two minimum steps after the start, then larger ones.
  ASSERT_NO_FATAL_FAILURE(run("0. CONTINUE SOLVER BE 0.01 0.001 0. ALL\n0.03 STOP\n"));

  // The initial pass applies the change as a limit and says so.
  EXPECT_EQ(disc_.find("t =    0.0000 LIM TOR  TGOV1                G1                      1      0      1\n"), 0u)
      << disc_;
  EXPECT_NE(cont_.find("\nNOT IN STEADY STATE :      1 z changes applied  (   0 EXC    1 TOR    0 INJ    0 TWOP)\n"),
            std::string::npos)
      << cont_;

  // First step, at the minimum, its lines at its end time: six repeats,
  // then the limit, accepted there.
  EXPECT_EQ(occurrences(disc_, "t =    0.0010 REP TOR  "), 6u) << disc_;
  EXPECT_EQ(occurrences(disc_, "t =    0.0010 LIM TOR  "), 1u) << disc_;
  EXPECT_NE(cont_.find(std::string(25, ' ') + "    1 z changes applied  (   0 EXC    1 TOR    0 INJ)\n" +
                       std::string(23, ' ') + "Limit cycle detected with minimum time step. Solution accepted.\n"),
            std::string::npos)
      << cont_;

  // A larger step that only limits are left in goes back and is redone at
  // the minimum step.
  const std::size_t cycle = cont_.find(" : Limit cycle detected     (   0 EXC    1 TOR    0 INJ)\n" +
                                       std::string(25, ' ') + "Time step reduced.\n");
  ASSERT_NE(cycle, std::string::npos) << cont_;
  const std::size_t line = cont_.rfind("\nt = ", cycle) + 1;
  const std::string head = cont_.substr(line, cycle - line);  // "t = ", the accepted time, " +", the failed step
  const double t0 = std::stod(head.substr(4, 9)), h = std::stod(head.substr(15, 7));
  EXPECT_GT(h, 0.001);
  // The redone step starts at the restored time with the minimum step.
  EXPECT_NE(cont_.find(head.substr(0, 13) + " + 0.0010 : ", cycle), std::string::npos) << cont_;
  EXPECT_NE(log_.text().find(head + " Limit cycle detected     ("), std::string::npos) << log_.text();
  EXPECT_GE(t0, 0.0);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_NE(log_.text().find("\nTime steps             "), std::string::npos);
}

TEST(DiscreteTraceLine, LayoutOfEachKind) {
  struct Case {
    DiscreteTag tag;
    DiscreteKind kind;
    double t;
    std::int32_t old_value, new_value;
    const char* line;
  };
  const Case cases[] = {
      {DiscreteTag::repeat, DiscreteKind::exc, 1.25, 0, 1,
       "t =    1.2500 REP EXC  MODEL                UNIT                    3      0      1"},
      {DiscreteTag::limit, DiscreteKind::tor, 0.0, -1, 0,
       "t =    0.0000 LIM TOR  MODEL                UNIT                    3     -1      0"},
      {DiscreteTag::repeat, DiscreteKind::udim, 12.5, 7, -12345,
       "t =   12.5000 REP UDIM MODEL                UNIT                    3      7 -12345"},
      {DiscreteTag::limit, DiscreteKind::twop, 10000.0, 1000000, 2,
       "t = ********* LIM TWOP MODEL                UNIT                    3 ******      2"},
  };
  for (const Case& c : cases) {
    const std::string line = discrete_trace_line(c.t, c.tag, c.kind, "MODEL", "UNIT", 3, c.old_value, c.new_value);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(line.size(), 83u);
  }
}
