// The Newton solution of one integrated step: convergence from equilibrium
// and after a load step, the Newton table on the continuous trace, the
// failures that redo the step or end the run, and invalid numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/search.hpp"
#include "core/units.hpp"
#include "integrated_test_support.hpp"
#include "events/disturb.hpp"
#include "network/load.hpp"
#include "network/network_equations.hpp"
#include "network/sparse_backends.hpp"
#include "network/sparse_solvers.hpp"

using integrated::Engine;
using testsupport::LogCapture;

namespace {

using inttest::lines_of;

class NewtonStep : public comptest::EquipmentTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(inttest::build_case(log_, inttest::five_bus()));
    inttest::start_engine(e_);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
    saved_out_ = UNITS_mp_OUT;
    UNITS_mp_OUT = fio::open((log_.dir() / "cont.txt").string(), fio::Status::Replace, fio::Action::Write);
    SETTINGS_mp_DISP_CONT = 1;
  }
  void TearDown() override {
    fio::close(UNITS_mp_OUT);
    UNITS_mp_OUT = saved_out_;
    SETTINGS_mp_DISP_CONT = 0;
    SETTINGS_mp_END_SIMUL = 0;
    comptest::EquipmentTest::TearDown();
  }

  // One attempt of a step of size h with `restarts` steps since the last
  // restart, as the time loop makes it: the head of the step's line, the
  // formula, the start residuals and the iterations.
  void solve(double h, std::int32_t restarts) {
    TSTEP = h;
    e_.NSTEP_RESTART = restarts;
    integrated::set_formula_coefficients(e_);
    fio::write(UNITS_mp_OUT, "t = " + ff::F(SIMTIME_mp_T_H[3], 9, 4) + " +" + ff::F(TSTEP, 7, 4) + " : ");
    integrated::start_step(e_);
    integrated::newton_solve(e_);
  }
  std::string trace() {
    fio::flush(UNITS_mp_OUT);
    return testsupport::read_file(log_.dir() / "cont.txt");
  }
  // The step's size is kept, the time goes back: the next attempt starts
  // from the iterate left by this one.
  void back_in_time() { SIMTIME_mp_T_H[3] = SIMTIME_mp_T_H[2]; }
  double largest_state_change() const {
    double d = 0.0;
    for (std::int32_t u = 1; u <= e_.nu; ++u) {
      const double* h = u <= SYNC_mp_NBSYNC ? &XSYNC_H[3][ADXSYNC[u]] : &XINJ_H[3][UDIM_mp_ADXINJ[u - SYNC_mp_NBSYNC]];
      for (std::int32_t s = 0; s < integrated::unit_size(e_, u); ++s)
        d = std::max(d, std::abs(e_.XALL[e_.ADXALL[u] + s] - h[s]));
    }
    return d;
  }

  LogCapture log_;
  Engine e_;
  std::int32_t saved_out_ = 0;
};

const std::string num = R"([ -]0\.\d{4}E[+-]\d{2})";

bool contains_rebuild(const std::string& line) { return line.find("     INT JU ") != std::string::npos; }

}  // namespace

// From the initial equilibrium a backward-Euler step stays there; it still
// makes one correction, on a Jacobian built at the first iteration of the
// run, and the table shows it column for column: "NET" and "INJ" values in
// characters 37 to 47, "=>" at 77 and 78.
TEST_F(NewtonStep, EquilibriumStaysAfterOneCorrection) {
  solve(hmin, 1);
  ASSERT_FALSE(SETTINGS_mp_END_SIMUL);
  EXPECT_FALSE(e_.REDO_STEP);
  EXPECT_EQ(e_.NEWTON_IT, 1);
  EXPECT_EQ(e_.NIT_STEP, 1);
  EXPECT_EQ(e_.NFAC_STEP, 1);
  EXPECT_TRUE(SIM_RUNNING);
  EXPECT_FALSE(e_.REFRESH_JAC);
  EXPECT_DOUBLE_EQ(SIMTIME_mp_T_H[3], hmin);
  EXPECT_LT(largest_state_change(), 1e-7);
  for (std::int32_t b = 1; b <= NBBUS; ++b) EXPECT_NEAR(VOLTAGE_mp_VX[b], VOLTAGE_mp_VX_H[b], 1e-8);

  const std::vector<std::string> l = lines_of(trace());
  ASSERT_EQ(l.size(), 4u) << trace();
  EXPECT_TRUE(std::regex_match(l[0], std::regex(R"(t =    0\.0000 \+ 0\.0010 : it  0 NET  )" + num +
                                                 " {9}     INT JU         => " + num)))
      << l[0];
  EXPECT_TRUE(std::regex_match(l[1], std::regex(" {31}INJ  " + num + " {21}        => " + num))) << l[1];
  EXPECT_TRUE(std::regex_match(l[2], std::regex(" {25}it  1 NET  " + num + " {9}"))) << l[2];
  EXPECT_TRUE(std::regex_match(l[3], std::regex(" {31}INJ  " + num))) << l[3];
  EXPECT_EQ(l[0].substr(76, 2), "=>");
  EXPECT_EQ(l[1].substr(76, 2), "=>");
  EXPECT_EQ(l[2].substr(36, 11), ff::E(e_.NET_MISM, 11, 4));
}

// A 30 % heavier load at B: the step converges within the iteration limit
// to a point where the bus voltage has dropped and the current balance of
// every bus holds within the tolerance; the machine's rotor angle, a
// differential state, moves only by what one step allows, and the
// voltage-fault injector, out of service, keeps its states.
TEST_F(NewtonStep, LoadStepConverges) {
  solve(hmin, 1);
  back_in_time();
  const std::int32_t b = searn("B"), l = searl("M_B");
  ASSERT_NE(l, 0);
  GLOAD[l] *= 1.3, BLOAD[l] *= 1.3;
  const double v_before = std::hypot(VOLTAGE_mp_VX[b], VOLTAGE_mp_VY[b]);
  const double delta_before = e_.XALL[e_.ADXALL[1] + park::delta - 1];
  e_.REFRESH_JAC = 1;
  solve(hmin, 1);
  ASSERT_FALSE(SETTINGS_mp_END_SIMUL) << trace();
  EXPECT_FALSE(e_.REDO_STEP);
  EXPECT_GT(e_.NEWTON_IT, 1);
  EXPECT_LT(std::hypot(VOLTAGE_mp_VX[b], VOLTAGE_mp_VY[b]), v_before - 1e-3);
  EXPECT_LE(integrated::network_mismatch(e_), NETTOL);
  EXPECT_LT(std::abs(e_.XALL[e_.ADXALL[1] + park::delta - 1] - delta_before), 1e-3);
  ASSERT_EQ(INJBR[3], 0);
  for (std::int32_t s = 0; s < inj_block_size(2); ++s)
    EXPECT_EQ(e_.XALL[e_.ADXALL[3] + s], XINJ_H[3][UDIM_mp_ADXINJ[2] + s]);
}

// A solid fault at L, applied with a Jacobian refresh as a disturbance asks:
// the step converges with L's voltage at zero, the injector LD at L being
// cut off from the network (its currents no longer enter L's rows).
TEST_F(NewtonStep, SolidFaultHoldsTheBusAtZero) {
  solve(hmin, 1);
  back_in_time();
  const std::int32_t l = searn("L");
  GFAULT[l] = 2.0 * MAXFAULT, BFAULT[l] = 0.0, YFAULT[l] = 2.0 * MAXFAULT;
  e_.REFRESH_JAC = 1;
  solve(hmin, 1);
  GFAULT[l] = YFAULT[l] = 0.0;
  ASSERT_FALSE(SETTINGS_mp_END_SIMUL) << trace();
  EXPECT_FALSE(e_.REDO_STEP);
  EXPECT_LT(std::hypot(VOLTAGE_mp_VX[l], VOLTAGE_mp_VY[l]), 1e-9);
  EXPECT_GT(std::hypot(VOLTAGE_mp_VX[searn("B")], VOLTAGE_mp_VY[searn("B")]), 0.05);
}

// At a step above hmin, factors blind to a heavy fault admittance at B
// (every rebuild makes the network entries again without it) give three
// mismatches above 1.0: the last accepted point comes back, the step-start
// copies too when the step was a repetition, and the next step is taken at
// hmin.
TEST_F(NewtonStep, FrequentHighMismatchesRedoTheStep) {
  solve(hmin, 1);
  back_in_time();
  e_.copies.take();
  const std::int32_t b = searn("B"), e0 = ADXSYNC[1] + 10;
  const std::int32_t type_before = EQTYPSYNC[e0];
  EQTYPSYNC[e0] = 0;  // a discrete change the repetition was made for
  e_.REPEAT_STEP = true;
  BFAULT[b] = -50.0, YFAULT[b] = 50.0;
  static std::int32_t faulted = 0;
  faulted = b;
  const auto dump = e_.dump_jacobian;
  e_.dump_jacobian = [](Engine&) {
    BFAULT[faulted] = YFAULT[faulted] = 0.0;
    COMP_NET_JACOB(0);
    BFAULT[faulted] = -50.0, YFAULT[faulted] = 50.0;
  };
  JAC_DUMP_REQ = 1;
  e_.H_PREV = 0.005;
  solve(0.005, 5);
  JAC_DUMP_REQ = 0;
  e_.dump_jacobian = dump;
  BFAULT[b] = YFAULT[b] = 0.0;

  EXPECT_TRUE(e_.REDO_STEP);
  EXPECT_FALSE(SETTINGS_mp_END_SIMUL);
  EXPECT_NE(trace().find("\n" + std::string(25, ' ') + "it  3 Frequent high network mismatches \n"), std::string::npos)
      << trace();
  EXPECT_EQ(SIMTIME_mp_T_H[3], SIMTIME_mp_T_H[2]);
  EXPECT_EQ(largest_state_change(), 0.0);
  for (std::int32_t k = 1; k <= NBBUS; ++k) EXPECT_EQ(VOLTAGE_mp_VX[k], VOLTAGE_mp_VX_H[k]);
  EXPECT_EQ(EQTYPSYNC[e0], type_before);
  EXPECT_FALSE(e_.REPEAT_STEP);
  EXPECT_TRUE(e_.REFRESH_JAC);
  EXPECT_FALSE(e_.AT_HBAR);
  EXPECT_EQ(e_.NIT_FORCED, 14.0);
  ++e_.NSTEP_RESTART;
  integrated::choose_step_size(e_);
  EXPECT_EQ(TSTEP, hmin);
}

// Stale factors (those of the healthy network, built for this formula)
// against the same fault: the first correction makes the residual grow, and
// the next iteration rebuilds at once instead of three iterations after the
// last rebuild; the step converges.
TEST_F(NewtonStep, GrowingResidualRebuildsAtTheNextIteration) {
  solve(hmin, 1);
  back_in_time();
  const std::int32_t b = searn("B");
  BFAULT[b] = -50.0, YFAULT[b] = 50.0;
  e_.H_PREV = 0.005;
  e_.JAC_A0 = -1.5, e_.JAC_H = 0.005;
  const std::size_t before = trace().size();
  solve(0.005, 5);
  BFAULT[b] = YFAULT[b] = 0.0;
  ASSERT_FALSE(SETTINGS_mp_END_SIMUL) << trace();
  EXPECT_FALSE(e_.REDO_STEP);
  const std::vector<std::string> l = lines_of(trace().substr(before));
  ASSERT_GE(l.size(), 4u) << trace();
  EXPECT_FALSE(contains_rebuild(l[0])) << l[0];
  EXPECT_TRUE(contains_rebuild(l[2])) << l[2];
}

// Thirty corrections without convergence (a tolerance no iterate can meet):
// above hmin the step is redone, at hmin the run ends with the divergence
// line on the log.
TEST_F(NewtonStep, IterationLimit) {
  struct Case {
    double h;
    bool redo;
    std::string trace_line, log_line;
  } cases[] = {
      {0.005, true, std::string(25, ' ') + "it 30 Maximum number of iterations reached ", ""},
      {hmin, false, "t =    0.0010 Integration failed at minimum step size ",
       "t =    0.0010            Divergence. Simulation stopped "},
  };
  const double tol = NETTOL;
  for (const Case& c : cases) {
    NETTOL = 1e-20;
    e_.H_PREV = c.h;
    solve(c.h, 5);
    NETTOL = tol;
    EXPECT_EQ(e_.REDO_STEP, c.redo) << c.h;
    EXPECT_EQ(SETTINGS_mp_END_SIMUL != 0, !c.redo) << c.h;
    EXPECT_EQ(e_.NEWTON_IT, 30) << c.h;
    EXPECT_NE(trace().find("\n" + c.trace_line + "\n"), std::string::npos) << trace();
    if (!c.log_line.empty()) {
      EXPECT_NE(log_.text().find(c.log_line + "\n"), std::string::npos) << log_.text();
    }
    back_in_time();
    SETTINGS_mp_END_SIMUL = 0;
    e_.REDO_STEP = false;
  }
}

// A not-a-number in one discretised residual (from a corrupt history value)
// is reported on the log, spreads into the correction, is reported there
// once, and ends the run as an error; the step is never taken as converged.
TEST_F(NewtonStep, InvalidNumberIsNeverConverged) {
  solve(hmin, 1);
  back_in_time();
  const std::int32_t gov = ADXSYNC[1] + 10 + NBXEXC[1];  // the governor's first state
  XSYNC_H[2][gov] = std::numeric_limits<double>::quiet_NaN();
  e_.H_PREV = hmin;
  const std::string before = trace();
  solve(hmin, 5);
  const std::string out = log_.text();
  XSYNC_H[2][gov] = XSYNC_H[3][gov];

  EXPECT_TRUE(SETTINGS_mp_END_SIMUL);
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);  // an error, not a normal end
  SETTINGS_mp_ERROR_FLAG = false;
  EXPECT_FALSE(e_.REDO_STEP);
  EXPECT_NE(out.find(" MISM (Mismatch on some injector) on some injector NaN\n"), std::string::npos) << out;
  const std::size_t first = out.find(" NaN detected in correction ");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("NaN detected", first + 2), std::string::npos) << out;
  const std::string after = trace().substr(before.size());
  EXPECT_FALSE(std::regex_search(after, std::regex("\n {25}it +\\d+ NET  .* {9}\n {31}INJ  [^=]*\n?$"))) << after;
}

// A pending dump sees the blocks before the formula terms enter them; here
// it also empties the first network row, so that the factorisation fails:
// the line of the table ends with the message, no solve is attempted and the
// run ends with the iterate as it was.
TEST_F(NewtonStep, DumpSeesBlocksWithoutFormulaTermsAndFailedFactorisationEndsTheRun) {
  static double seen = 0.0;
  static std::int32_t position = 0;
  // Machine equation 10 (the swing equation) carries the speed, state 10.
  position = e_.A_BLOCK[1].first + (park::omega - 1) * integrated::unit_size(e_, 1) + park::omega - 1;
  e_.dump_jacobian = [](Engine&) {
    seen = JAC_VAL[position];
    for (std::int32_t k = 1; k <= NBNZEL; ++k)
      if (JAC_IROW[k] == 1) JAC_VAL[k] = 0.0;
    JAC_DUMP_REQ = 0;
  };
  JAC_DUMP_REQ = 1;
  const std::vector<double> vx(VOLTAGE_mp_VX, VOLTAGE_mp_VX + NBBUS + 1);
  solve(hmin, 1);
  JAC_DUMP_REQ = 0;

  EXPECT_DOUBLE_EQ(JAC_VAL[position] - seen, INTCOEF0 / TSTEP);  // a0 T / h with T = 1
  EXPECT_TRUE(SETTINGS_mp_END_SIMUL);
  EXPECT_NE(e_.STATUS, 0);
  EXPECT_EQ(e_.NIT_STEP, 0);
  EXPECT_FALSE(e_.REDO_STEP);
  EXPECT_EQ(std::vector<double>(VOLTAGE_mp_VX, VOLTAGE_mp_VX + NBBUS + 1), vx);
  const std::vector<std::string> l = lines_of(trace());
  ASSERT_EQ(l.size(), 1u) << trace();
  EXPECT_TRUE(l[0].ends_with("     INT JU  Problem with the Jacobian factorization")) << l[0];
}

// With KLU, a refresh whose kept pivot order has become unusable (here the
// entries of the first column that the first factorisation pivoted on are
// emptied at the refresh) makes a full factorisation in place of the
// refactorisation: still one factorisation of the step's count, as every
// refresh is one.
TEST_F(NewtonStep, RefreshWithAnUnusableKeptPivotOrderIsOneFactorisation) {
  const fchar<4> saved_solver = SPARSE_SOLVER;
  std::int32_t ierr = 0;
  SPARSE_SOLVERS_mp_FINALIZE_SPARSE_SOLVER(0, ierr);
  SPARSE_SOLVER.assign("KLU");
  SPARSE_SOLVERS_mp_ANA_JACOB(0, ierr);
  ASSERT_EQ(ierr, 0);

  solve(hmin, 1);
  ASSERT_FALSE(SETTINGS_mp_END_SIMUL) << trace();
  const sparse_backend::FactorCounts before = sparse_backend::factor_counts(0);
  const std::int32_t refreshes_before = e_.NFAC_STEP;
  e_.dump_jacobian = [](Engine&) {
    for (std::int32_t k = 1; k <= NBNZEL; ++k)
      if (JAC_ICOL[k] == 1 && JAC_IROW[k] <= 2) JAC_VAL[k] = 0.0;
    JAC_DUMP_REQ = 0;
  };
  JAC_DUMP_REQ = 1;
  e_.REFRESH_JAC = 1;
  back_in_time();
  solve(hmin, 2);
  JAC_DUMP_REQ = 0;
  const sparse_backend::FactorCounts after = sparse_backend::factor_counts(0);

  EXPECT_GE(after.fallbacks - before.fallbacks, 1);
  // A refactorisation given up counts among the full factorisations.
  const std::int64_t calls = (after.full - before.full) + (after.refactorisations - before.refactorisations);
  EXPECT_EQ(e_.NFAC_STEP - refreshes_before, calls);
  EXPECT_GE(calls, 1);
  SPARSE_SOLVERS_mp_FINALIZE_SPARSE_SOLVER(0, ierr);
  SPARSE_SOLVER = saved_solver;
}
