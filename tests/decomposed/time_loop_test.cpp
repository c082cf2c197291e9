// The decomposed engine's Newton passes and what happens around them: the
// continuous trace's line grammar, the high-mismatch and iteration-limit
// failures with their retries and the stop at the minimum step, the refresh
// policy, the ways back to the last accepted point, the discrete updates
// with their REP and LIM lines, numerical exceptions, and the same results
// on any number of threads.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/messages.hpp"
#include "core/search.hpp"
#include "core/simtime.hpp"
#include "core/thread_team.hpp"
#include "decomposed/engine_support.hpp"
#include "kalmir.h"
#include "decomposed/team_fit.hpp"
#include "engine_run_support.hpp"
#include "network/frequency.hpp"
#include "network/voltage.hpp"
#include "support/test_support.hpp"

using dectest::EngineRun;

namespace {

using dectest::lines_of;

using testsupport::contains;

const std::string solver = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n";

// The team of every step as large as the thread count allows, whatever else
// the machine is doing.
int every_thread(std::int64_t) { return 1 << 20; }

std::string with_fault(double stop) {
  return solver + "0.05 FAULT BUS M 0. 20.\n0.1 CLEAR BUS M\n" + std::to_string(stop) + " STOP\n";
}

// --- The line grammar of the iteration trace -------------------------------------

// G11.4: the exponent form, or four significant digits in 7 columns and 4 blanks.
const std::string g11 = R"((?:[ -]0\.\d{4}E[+-]\d{2}|(?=[ \d.-]{7} {4})[ ]*-?(?:0\.\d{4}|\d\.\d{3}|\d{2}\.\d{2}|\d{3}\.\d|\d{4}\.) {4}))";
const std::string i2 = R"([ \d]{2})", i5 = R"([ \d]{5})";
const std::string head = R"(t = [ \d]{4}\.\d{4} \+[ \d]{2}\.\d{4} : )";
const std::string net = "(?:net it " + i2 + " NET  " + g11 + " {9}| {10}NET  " + g11 + " {9})";
const std::string facto = R"((?:    \d NET JU |\d\+[ \d]{3} NET JUs| {13}))";
const std::string correction = "(?:         => " + g11 + R"( \([^,()]+,[^,()]+\)| ))";
const std::string inj = "(?: {25}inj it " + i2 + " INJ  " + g11 + " {12}| {35}INJ  " + g11 + " {12})";
const std::string jus = "(?:" + i5 + "  JU | {10})";
const std::string sols = "(?:" + i5 + " S  => " + g11 + R"( \([^()]+\)| ))";

const std::regex first_line("^" + head + net + facto + correction + "$");
const std::regex next_line("^ {25}" + net + facto + correction + "$");
const std::regex inj_line("^" + inj + jus + sols + "$");
const std::regex close_net("^ {25}net it " + i2 + " NET  " + g11 + " {9}$|^ {35}NET  " + g11 + " {9}$");
const std::regex close_inj("^ {25}inj it " + i2 + " INJ  " + g11 + " {12}$|^ {35}INJ  " + g11 + "$");

class TimeLoop : public comptest::EquipmentTest {
 protected:
  void TearDown() override {
    set_default_settings();
    comptest::EquipmentTest::TearDown();
  }
};

}  // namespace

// A run with a fault: every step is a header line with the first
// iteration, an injector line, further iteration pairs, and the two
// closing lines; every piece in its columns.
TEST_F(TimeLoop, ContinuousTraceFollowsTheLineGrammar) {
  EngineRun run(dectest::twoport_case());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run.start(with_fault(0.15)), 0) << run.log();
  const std::vector<std::string> lines = lines_of(run.trace());
  std::size_t steps = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!std::regex_search(lines[i], std::regex(R"(^t = [ \d]{4}\.\d{4} \+)"))) continue;
    ++steps;
    ASSERT_TRUE(std::regex_match(lines[i], first_line)) << "line " << i << ": [" << lines[i] << "]";
    std::size_t k = i + 1;
    ASSERT_LT(k, lines.size());
    ASSERT_TRUE(std::regex_match(lines[k], inj_line)) << "[" << lines[k] << "]";
    for (++k; k < lines.size() && std::regex_match(lines[k], next_line); k += 2)
      ASSERT_TRUE(k + 1 < lines.size() && std::regex_match(lines[k + 1], inj_line)) << "[" << lines[k + 1] << "]";
    ASSERT_LT(k + 1, lines.size());
    EXPECT_TRUE(std::regex_match(lines[k], close_net)) << "[" << lines[k] << "]";
    EXPECT_TRUE(std::regex_match(lines[k + 1], close_inj)) << "[" << lines[k + 1] << "]";
    i = k + 1;
  }
  EXPECT_GT(steps, 15u);
  EXPECT_TRUE(contains(run.trace(), "\nt =    0.0000 + 0.0010 : net it  0 NET  ")) << run.trace();
  EXPECT_TRUE(contains(run.trace(), "\nt =    0.0500 FAULT BUS M 0. 20.\n")) << run.trace();
}

// A pass that cannot converge: above hmin it is retried from the last
// accepted point at hmin by backward Euler (after 21 high-mismatch
// iterations, or at the iteration limit); at hmin the iteration limit ends
// the run with the divergence lines, without an error.
TEST_F(TimeLoop, FailuresRetryAtTheMinimumStepThenStopTheRun) {
  struct Case {
    const char* what;
    double alarm;
    const char* retry_line;
  };
  for (const Case& c : {Case{"high mismatches", 0.0, "                         it 21 Frequent high network mismatches \n"},
                        Case{"iteration limit", 1.0, "                         it 40 Maximum number of iterations reached \n"}}) {
    SCOPED_TRACE(c.what);
    EngineRun run(dectest::twoport_case());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(run.start(solver + "1.0 STOP\n", 0.05), 112) << run.log();
    EXPECT_TRUE(contains(run.log(), "Pausing at        0.050")) << run.log();
    // No iterate can meet the tolerance; every mismatch counts as high in the
    // first case.
    NETTOL = 1e-300;
    MISM_ALARM = c.alarm;
    ASSERT_EQ(run.resume(), 0) << run.log();
    const std::string trace = run.trace();
    const std::size_t retry = trace.find(c.retry_line);
    ASSERT_NE(retry, std::string::npos) << trace;
    EXPECT_EQ(trace.find("t =    0.0500 + 0.0010 : ", retry), retry + std::strlen(c.retry_line)) << trace;
    EXPECT_EQ(INTCOEF0, -1.0);  // the retried step is backward Euler
    EXPECT_TRUE(contains(trace, "\nt =    0.0510 Integration failed at minimum step size \n")) << trace;
    EXPECT_TRUE(contains(run.log(), "\nt =    0.0510            Divergence. Simulation stopped \n")) << run.log();
    // The pass at hmin gives up after 40 iterations.
    const std::size_t last = trace.rfind("t =    0.0500 + 0.0010 : ");
    EXPECT_TRUE(contains(trace.substr(last), "net it 39 NET")) << trace.substr(last);
    EXPECT_FALSE(contains(trace.substr(last), "net it 40 NET")) << trace.substr(last);
  }
}

// The iteration limit counts every iteration: with $SKIP_CONV and every
// network system within a loose tolerance no network system is corrected,
// and a pass whose units can never meet theirs still ends after 40.
TEST_F(TimeLoop, IterationLimitCountsIterationsThatCorrectNoNetwork) {
  EngineRun run(dectest::twoport_case());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run.start(solver + "1.0 STOP\n", 0.05), 112) << run.log();
  SKIP_CONV = 1;
  NETTOL = 1e6;
  SETTINGS_mp_BLOCKTOL1 = -1.0;  // no correction is ever small enough
  ASSERT_EQ(run.resume(), 0) << run.log();
  const std::string trace = run.trace();
  const std::size_t last = trace.rfind("t =    0.0500 + 0.0010 : ");
  ASSERT_NE(last, std::string::npos) << trace;
  const std::string pass = trace.substr(last);
  EXPECT_TRUE(contains(pass, "inj it 39 INJ")) << pass;
  EXPECT_FALSE(contains(pass, "inj it 40 INJ")) << pass;
  EXPECT_FALSE(contains(pass, "net it  1")) << pass;  // only the pass's first iteration corrects
  EXPECT_TRUE(contains(run.log(), "Divergence. Simulation stopped")) << run.log();
}

// With $FULL_UPDATE everything is refreshed after the 3rd, 6th, 9th ...
// network iteration, in the iteration that follows, and nothing else asks:
// the units are refreshed in those iterations only.
TEST_F(TimeLoop, FullUpdateRefreshesEveryThirdNetworkIteration) {
  EngineRun run(dectest::twoport_case());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run.start(solver + "1.0 STOP\n", 0.05), 112) << run.log();
  FULL_UPDATE = 1;
  NETJAC_PERIOD = 3;  // the engine's constant under $FULL_UPDATE, set at its entry
  NETTOL = 1e-300;
  ASSERT_EQ(run.resume(), 0) << run.log();
  const std::string trace = run.trace();
  const std::size_t from = trace.find("t =    0.0500 + 0.0100 : ");
  ASSERT_NE(from, std::string::npos) << trace;
  const std::vector<std::string> lines = lines_of(trace.substr(from));
  const std::regex iteration(R"(net it ([ \d]{2}) NET  .{20}(.{13}))");
  std::vector<int> refreshed, unit_refreshed;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_search(lines[i], m, iteration)) continue;
    const int it = std::stoi(m[1]);
    if (contains(m[2], "NET JU")) refreshed.push_back(it);
    if (contains(lines[i + 1], "  JU ")) unit_refreshed.push_back(it);
    if (it == 39) break;
  }
  // The first iteration refreshes too: the step differs from the one before
  // the pause (clipped to the pause time).
  const std::vector<int> every_third = {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39};
  EXPECT_EQ(refreshed, every_third);
  EXPECT_EQ(unit_refreshed, every_third);
}

// The refresh rules at the end of an iteration, one table.
TEST_F(TimeLoop, RefreshRules) {
  dectest::StartedCase c;
  ASSERT_NO_FATAL_FAILURE(dectest::start_case(c, dectest::subnets_case()));
  struct Row {
    const char* what;
    bool full;
    std::int32_t net, netjac, inj, injjac;
    double netmism, netmism_prev, injcorr, injmism, injmism_prev;
    bool z_changed;
    bool jac_refresh, all_systems, units;
  };
  const double tol = 1e-3;  // NETTOL
  const Row rows[] = {
      {"network period reached, mismatch above", false, 7, 2, 3, 3, 2 * tol, tol, 0, 0, 0, false, false, true, false},
      {"network period reached, mismatch within", false, 7, 2, 3, 3, tol, tol, 0, 0, 0, false, false, false, false},
      {"network period under $FULL_UPDATE", true, 5, 2, 3, 3, 0, 0, 0, 0, 0, false, true, false, false},
      {"one past the network period", false, 8, 2, 3, 3, 2 * tol, tol, 0, 0, 0, false, false, false, false},
      {"unit period reached", false, 4, 2, 11, 3, 2 * tol, tol, 0, 0, 0, false, false, false, true},
      {"both periods: the network's first", false, 7, 2, 11, 3, 2 * tol, tol, 0, 0, 0, false, false, true, false},
      {"growth beyond 100 times", false, 6, 6, 0, 0, 1.0, 0.009, 1.0, 1.0, 0.009, false, true, false, false},
      {"growth of exactly 100 times", false, 6, 6, 0, 0, 1.0, 0.01, 1.0, 1.0, 0.01, false, false, false, false},
      {"growth within the network period", false, 5, 5, 0, 0, 1.0, 0.009, 1.0, 1.0, 0.009, false, false, false, false},
      {"growth with discrete changes pending", false, 6, 6, 0, 0, 1.0, 0.009, 1.0, 1.0, 0.009, true, false, false, false},
      {"growth under $FULL_UPDATE", true, 7, 7, 0, 0, 1.0, 0.009, 1.0, 1.0, 0.009, false, false, false, false},
  };
  for (const Row& r : rows) {
    FULL_UPDATE = r.full;
    NETJAC_PERIOD = r.full ? 3 : 5;
    NETTOL = tol;
    ITER_NET = r.net, ITER_NETJAC = r.netjac, ITER_INJ = r.inj, ITER_INJJAC = r.injjac;
    NETMISM_MAX = r.netmism, NETMISM_PREV = r.netmism_prev, INJCORR_MAX = r.injcorr;
    INJMISM_MAX = r.injmism, INJMISM_PREV = r.injmism_prev;
    Z_CHANGED = r.z_changed;
    JAC_REFRESH = 0;
    std::fill(SUBNETJACUPD.begin(), SUBNETJACUPD.end(), 0);
    std::fill(JACUPD.begin(), JACUPD.end(), 0);
    std::fill(COMPSOLVE.begin(), COMPSOLVE.end(), 1);
    COMPSOLVE[2] = 0;
    global_refresh_test();
    periodic_refresh();
    EXPECT_EQ(JAC_REFRESH != 0, r.jac_refresh) << r.what;
    EXPECT_EQ(std::all_of(SUBNETJACUPD.begin(), SUBNETJACUPD.end(), [](logical f) { return f != 0; }), r.all_systems)
        << r.what;
    EXPECT_EQ(JACUPD[1] != 0, r.units) << r.what;
    EXPECT_FALSE(JACUPD[2]) << r.what;  // not iterated: not refreshed
  }
}

// The ways back to the last accepted point: what each brings back.
TEST_F(TimeLoop, RestoresBringBackThePartsData) {
  dectest::StartedCase c;
  ASSERT_NO_FATAL_FAILURE(dectest::start_case(c, dectest::twoport_case()));
  const std::int32_t g = INJ_mp_BUS_INJ[1], e0 = ADXSYNC[1] + 10, z0 = ADZEXC[1] > 0 ? ADZEXC[1] : 1;
  const std::int32_t p_model = ADPRMEXC[1], p_ramp = ADPRMTOR[1];
  NBSTEP_ACC = 2;  // a run under way, past its first step: the save ages the histories
  SIMTIME_mp_T_H[3] = 0.5;
  SIMUL_DECOMPOSED_ip_SAVEWORKINGVARIABLES();
  backup_parameters();
  const double vx = VOLTAGE_mp_VX[g], x1 = XCOMP[1], w = FREQUENCY_mp_OMEGACOI[3][1];
  const std::int32_t eqtyp = EQTYPSYNC[e0], z = ZEXC[z0];
  const double prm = SYNC_mp_PRMEXC[p_model];

  struct Row {
    const char* place;
    bool z_changed;
    bool model_data, parameters;  // working point always
  };
  const Row rows[] = {{"failure of a first attempt", false, false, false},
                      {"failure of a repetition", true, true, true},
                      {"repetition for discrete changes", false, false, true},
                      {"limit cycle or exception", false, true, true}};
  for (const Row& r : rows) {
    // An attempt: time advanced, working point moved, a discrete change with
    // its equation type, a model's own parameter change, and a ramp.
    SIMTIME_mp_T_H[3] = 0.51;
    VOLTAGE_mp_VX[g] += 0.1;
    XCOMP[1] += 0.1;
    FREQUENCY_mp_OMEGACOI[3][1] = 1.02;
    EQTYPSYNC[e0] = eqtyp + 1;
    ZEXC[z0] = z + 3;
    SYNC_mp_PRMEXC[p_model] = prm + 1.0;
    SYNC_mp_PRMTOR[p_ramp] = 42.0;
    store_ramp_value('t', p_ramp, 42.0);
    Z_CHANGED = r.z_changed;
    REDO_STEP = 0;
    const std::string place = r.place;
    if (place == "repetition for discrete changes")
      repeat_for_discrete_changes();
    else if (place == "limit cycle or exception")
      discrete_stage_retry();
    else
      iteration_retry("");

    EXPECT_EQ(SIMTIME_mp_T_H[3], 0.5) << r.place;
    EXPECT_EQ(VOLTAGE_mp_VX[g], vx) << r.place;
    EXPECT_EQ(XCOMP[1], x1) << r.place;
    EXPECT_EQ(FREQUENCY_mp_OMEGACOI[3][1], w) << r.place;
    EXPECT_EQ(EQTYPSYNC[e0] == eqtyp, r.model_data) << r.place;
    EXPECT_EQ(ZEXC[z0] == z, r.model_data) << r.place;
    EXPECT_EQ(SYNC_mp_PRMEXC[p_model] == prm, r.parameters) << r.place;
    EXPECT_EQ(SYNC_mp_PRMTOR[p_ramp], 42.0) << r.place;  // a ramp survives every restore
    EXPECT_EQ(REDO_STEP != 0, place != "repetition for discrete changes") << r.place;
    EQTYPSYNC[e0] = eqtyp;
    ZEXC[z0] = z;
    SYNC_mp_PRMEXC[p_model] = prm;
  }
  // The retries' own marks.
  TSTEP = 0.01;
  iteration_retry("");
  EXPECT_EQ(NSTEP_RESTART, 1);
  EXPECT_EQ(ITER_LAST, 14.0);
  EXPECT_FALSE(AT_HBAR);
  SETTINGS_mp_ERROR_FLAG = true;
  HRESET = 0;
  discrete_stage_retry();
  EXPECT_EQ(TNEXT, SIMTIME_mp_T_H[2] + 0.005);
  EXPECT_TRUE(HRESET);
  EXPECT_TRUE(JAC_REFRESH);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
}

// The discrete updates with units that change at every update: the initial
// pass's LIM lines and its summary; then per update REP lines while the
// unit's count of the step is at most 5 and LIM lines after, exciter lines
// before governor lines, the counts, and the refresh flags of the buses and
// of the two-port's network systems. The counts are the same without the
// discrete trace.
TEST_F(TimeLoop, DiscreteUpdatesRepeatThenLimit) {
  std::string records = dectest::twoport_case();
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"EXC 1ST_ORDER 100. 0.1 0. 5.", "EXC TOGGLE"},
           {"TOR 1ST_ORDER 0.3 7. 0.05", "TOR TOGGLE"},
           {"TWOP ADMIT", "TWOP FLIP"}})
    records.replace(records.find(from), from.size(), to);
  EngineRun run(records);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run.start("0.0 STOP\n"), 0) << run.log();
  EXPECT_TRUE(contains(run.trace(), "\nNOT IN STEADY STATE :      4 z changes applied  (   2 EXC    1 TOR    0 INJ    1 LINK)\n"))
      << run.trace();
  const std::string disc = run.disc();
  EXPECT_TRUE(contains(disc, "t =    0.0000 LIM EXC  TOGGLE               G1                      1      0      1\n"
                             "t =    0.0000 LIM EXC  TOGGLE               G1                      2      0      1\n"
                             "t =    0.0000 LIM TOR  TOGGLE               G1                      1      0      1\n"))
      << disc;
  EXPECT_TRUE(contains(disc, "t =    0.0000 LIM TWOP FLIP                 HV1                     1      0      1\n")) << disc;

  // Updates of one step, with and without the discrete trace.
  for (const bool traced : {true, false}) {
    SCOPED_TRACE(traced);
    allocate_working_data();
    load_accepted_states();
    SETTINGS_mp_DISP_DISC = traced;
    SIMTIME_mp_T_H[3] = 1.25;
    const std::size_t before = run.disc().size();
    std::vector<std::vector<std::int32_t>> counts;
    std::vector<bool> repeats;
    for (int update = 0; update < 3; ++update) {
      take_discrete_copies();
      NBZCHG_EXC = NBZCHG_TOR = NBZCHG_INJ = NBZCHG_TWOP = 0;
      Z_CHANGED = 0;
      std::fill(BUSJACUPD.begin(), BUSJACUPD.end(), 0);
      std::fill(SUBNETJACUPD.begin(), SUBNETJACUPD.end(), 0);
      SIMUL_DECOMPOSED_ip_UPD_Z_VARIABLES();
      counts.push_back({NBZCHG_EXC, NBZCHG_TOR, NBZCHG_INJ, NBZCHG_TWOP, NBZREP_SYNC[1], NBZREP_TWOP[1]});
      repeats.push_back(Z_CHANGED != 0);
      EXPECT_TRUE(BUSJACUPD[searn("G")] && BUSJACUPD[searn("M")] && BUSJACUPD[searn("B")]);
      EXPECT_FALSE(BUSJACUPD[searn("L")]);
      EXPECT_TRUE(SUBNETJACUPD[0]);
    }
    // Machine: three changes per update, its count 3 then 6 then held;
    // the two-port: one per update, counted to 3.
    EXPECT_EQ(counts, (std::vector<std::vector<std::int32_t>>{{2, 1, 0, 1, 3, 1}, {2, 1, 0, 1, 6, 2}, {2, 1, 0, 1, 6, 3}}));
    EXPECT_EQ(repeats, (std::vector<bool>{true, true, true}));  // the two-port still repeats
    const std::string lines = run.disc().substr(before);
    if (traced) {
      const std::vector<std::string> l = lines_of(lines);
      ASSERT_EQ(l.size(), 12u) << lines;
      // Update 2, the machine's count at 3: the exciter's two changes, then
      // the governor's, which finds the count at 5 and still repeats.
      EXPECT_EQ(l[4], "t =    1.2500 REP EXC  TOGGLE               G1                      1      0      1");
      EXPECT_EQ(l[5], "t =    1.2500 REP EXC  TOGGLE               G1                      2      2      3");
      EXPECT_EQ(l[6], "t =    1.2500 REP TOR  TOGGLE               G1                      1      0      1");
      EXPECT_EQ(l[8].substr(13, 10), " LIM EXC  ");
      EXPECT_EQ(l[10].substr(13, 10), " LIM TOR  ");
      EXPECT_EQ(l[11].substr(13, 10), " REP TWOP ");
    } else {
      EXPECT_TRUE(lines.empty()) << lines;
    }
  }
  SETTINGS_mp_DISP_DISC = 1;
}

// A whole run with an exciter whose discrete variables toggle at every
// update: each step repeats while the machine's count allows (REP lines),
// then the changes go on as LIM lines and the pass is a limit cycle, on
// both traces; the step is retried at the minimum step, where the limit
// cycle is accepted and the run goes on to its end.
TEST_F(TimeLoop, ToggleAtEveryUpdateEndsInAnAcceptedLimitCycle) {
  std::string records = dectest::twoport_case();
  const std::string exc = "EXC 1ST_ORDER 100. 0.1 0. 5.";
  records.replace(records.find(exc), exc.size(), "EXC TOGGLE");
  EngineRun run(records);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run.start(solver + "0.03 STOP\n"), 0) << run.log();
  const std::string disc = run.disc(), trace = run.trace();
  const std::string rep = " REP EXC  TOGGLE               G1  ", lim = " LIM EXC  TOGGLE               G1  ";
  const std::size_t first_rep = disc.find("t =    0.0010" + rep), first_lim = disc.find("t =    0.0010" + lim);
  ASSERT_NE(first_rep, std::string::npos) << disc;
  ASSERT_NE(first_lim, std::string::npos) << disc;
  EXPECT_LT(first_rep, first_lim);
  // Six counted changes in all (two per update): three repeats, then LIM.
  std::size_t reps = 0;
  for (std::size_t p = disc.find("t =    0.0010" + rep); p < first_lim; p = disc.find("t =    0.0010" + rep, p + 1)) ++reps;
  EXPECT_EQ(reps, 6u) << disc;
  EXPECT_TRUE(contains(trace, "                             2 z changes applied  (   2 EXC    0 TOR    0 INJ    0 TWOP)\n"))
      << trace;
  // After the restart steps of hmin, the first larger step meets the limit
  // cycle and is retried at hmin, where it is accepted.
  const std::regex cycle_cont(R"(\nt =  *([0-9.]+) \+ *([0-9.]+) : Limit cycle detected     \(   2 EXC    0 TOR    0 INJ    0 TWOP\)\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(trace, m, cycle_cont)) << trace;
  EXPECT_GT(std::stod(m[2].str()), 0.001);
  const double t = std::stod(m[1].str());
  EXPECT_TRUE(contains(disc, " Limit cycle detected          (   2 EXC    0 TOR    0 INJ    0 TWOP)\n")) << disc;
  char retry[64];
  std::snprintf(retry, sizeof retry, "\nt = %9.4f + 0.0010 : ", t);
  const std::size_t retried = trace.find(retry, m.position(0));
  ASSERT_NE(retried, std::string::npos) << trace;
  const std::string accepted = std::string(25, ' ') + "Limit cycle detected with minimum time step. Solution accepted.\n";
  EXPECT_NE(trace.find(accepted, retried), std::string::npos) << trace;
  EXPECT_TRUE(contains(disc, accepted)) << disc;
  EXPECT_NEAR(SIMTIME_mp_T_H[3], 0.03, 1e-12);
}

// A NaN in a model's residual: above hmin the step is retried at hmin with
// every Jacobian refreshed; at hmin the run ends with -1 and the messages.
TEST_F(TimeLoop, NumericalExceptionRetriesThenEndsWithMinusOne) {
  EngineRun run(dectest::twoport_case());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run.start(solver + "1.0 STOP\n", 0.05), 112) << run.log();
  SYNC_mp_PRMEXC[ADPRMEXC[1]] = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(run.resume(), -1) << run.log();
  const std::string log = run.log(), trace = run.trace(), disc = run.disc();
  const std::string retry = " Numerical exception was raised, retrying with minimum time-step and full Jacobian update";
  const std::string stop = " Numerical exception was raised with smallest possible time-step. Exiting...";
  EXPECT_TRUE(contains(log, "\nt =    0.0600" + retry + "\n")) << log;
  EXPECT_TRUE(contains(trace, "\nt =    0.0500 + 0.0100 :" + retry + "\n")) << trace;
  EXPECT_TRUE(contains(disc, "t =    0.0600" + retry + "\n")) << disc;
  EXPECT_TRUE(contains(trace, "\nt =    0.0500 + 0.0010 : net it  0 NET  ")) << trace;
  EXPECT_TRUE(contains(log, "\nt =    0.0520" + stop + "\n")) << log;
  EXPECT_TRUE(contains(trace, "\nt =    0.0510 + 0.0010 :" + stop + "\n")) << trace;
  EXPECT_TRUE(contains(disc, "t =    0.0520" + stop + "\n")) << disc;
  EXPECT_TRUE(contains(log, "--- DERIV NaN: SYNC G1") || contains(log, "--- MISM NaN: SYNC: G1")) << log;
}

// What the acceptance stage makes of a raised error flag, above hmin: a
// stop message (a failed write, a model's stop), alone or with a numerical
// failure, keeps it and ends the run as an error; a numerical failure (a
// kernel's report, a floating-point exception) alone is retried, the flag
// cleared, and so is one in a pass the quit signal ended, which then ends as
// a run stopped early.
TEST_F(TimeLoop, AStopInAStepIsAnErrorAndANumericalFailureARetry) {
  EngineRun run(dectest::twoport_case());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run.start(solver + "1.0 STOP\n", 0.05), 112) << run.log();
  struct Case {
    const char* name;
    bool stop, report, exception, quit, host_end;
    bool error_kept;
  };
  const Case cases[] = {
      {"stop message", true, false, false, false, false, true},
      {"stop message and kernel report", true, true, false, false, false, true},
      {"stop message and exception", true, false, true, false, false, true},
      {"kernel report", false, true, false, false, false, false},
      {"exception", false, false, true, false, false, false},
      {"kernel report and quit signal", false, true, false, true, false, false},
      {"exception and quit signal", false, false, true, true, false, false},
      {"kernel report and the host's end", false, true, false, false, true, false},
      {"exception and the host's end", false, false, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SETTINGS_mp_ERROR_FLAG = false;
    SETTINGS_mp_END_SIMUL = false;
    decomp::forget_numerical_failures();
    REDO_STEP = 0;
    TSTEP = 2.0 * hmin;
    if (c.report) decomp::report_error("kernel report");
    if (c.exception) {
      volatile double zero = 0.0;
      volatile double r = zero / zero;
      (void)r;
    }
    if (c.quit) {
      decomp::quit_requests.store(1);
      SETTINGS_mp_END_SIMUL = true;
    }
    if (c.host_end) set_end_simul();
    if (c.stop) write_msg_and_stop("test", "stop message");
    acceptance_stage();
    decomp::quit_requests.store(0);
    END_ASKED_OUTSIDE = false;
    EXPECT_EQ(static_cast<bool>(SETTINGS_mp_ERROR_FLAG), c.error_kept) << run.log();
    EXPECT_EQ(REDO_STEP != 0, !c.error_kept);
  }
}

// The same run on the calling thread, on one thread of a parallel region
// and on four: the same trajectory, counts and trace lines.
TEST_F(TimeLoop, OneAndFourThreadsAndNoParallelRegionAgree) {
  struct Result {
    std::vector<double> v, x;
    std::vector<std::int64_t> totals;
    std::multiset<std::string> trace;
  };
  auto run_with = [](bool parallel, int threads) {
    EngineRun run(dectest::subnets_case());
    Result r;
    if (::testing::Test::HasFatalFailure()) return r;
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    omp_set_schedule(omp_sched_dynamic, 1);
    PARALLEL_ON = parallel;
    const std::int64_t units = decomp::units_per_thread, light = decomp::light_items_per_thread;
    decomp::units_per_thread = decomp::light_items_per_thread = 1;  // the small case forks too
    decomp::forced_team_size = every_thread;  // whatever else the machine does
    const std::int32_t status = run.start(solver + "0.05 FAULT BUS B 0. 20.\n0.1 CLEAR BUS B\n0.2 STOP\n");
    decomp::forced_team_size = nullptr;
    decomp::units_per_thread = units;
    decomp::light_items_per_thread = light;
    omp_set_num_threads(before);
    EXPECT_EQ(status, 0) << run.log();
    r.v.assign(VOLTAGE_mp_VX + 1, VOLTAGE_mp_VX + NBBUS + 1);
    r.v.insert(r.v.end(), VOLTAGE_mp_VY + 1, VOLTAGE_mp_VY + NBBUS + 1);
    r.x.assign(&XSYNC_H[3][1], &XSYNC_H[3][ADXSYNC[SYNC_mp_NBSYNC + 1]]);
    r.x.insert(r.x.end(), &XINJ_H[3][1], &XINJ_H[3][UDIM_mp_ADXINJ[UDIM_mp_NBINJ + 1]]);
    r.totals = {NBSTEP_ACC, TOT_NETJAC, TOT_SUBJAC, TOT_NETSOL, TOT_SUBSOL, TOT_INJJAC, TOT_INJSOL, TOT_INJEVAL,
                TOT_NETEVAL};
    for (const std::string& l : lines_of(run.trace())) r.trace.insert(l);
    return r;
  };
  const Result serial = run_with(false, 1), one = run_with(true, 1), four = run_with(true, 4);
  for (const Result* r : {&one, &four}) {
    EXPECT_EQ(r->v, serial.v);
    EXPECT_EQ(r->x, serial.x);
    EXPECT_EQ(r->totals, serial.totals);
    EXPECT_EQ(r->trace, serial.trace);
  }
  EXPECT_GT(serial.totals[0], 20);
}

// Floating-point flags are per thread and a pool thread keeps them between
// runs: flags left on the pool's threads before a run, and flags the host
// raises on its own thread during a pause, are not the run's exceptions.
TEST_F(TimeLoop, FlagsRaisedOutsideTheRunAreNotItsExceptions) {
  EngineRun run(dectest::subnets_case());
  ASSERT_FALSE(HasFatalFailure());
  const int before = omp_get_max_threads();
  omp_set_num_threads(4);
  const std::int64_t units = decomp::units_per_thread, light = decomp::light_items_per_thread;
  decomp::units_per_thread = decomp::light_items_per_thread = 1;  // the small case forks too
  PARALLEL_ON = true;
  auto raise_invalid = [] {
    volatile double zero = 0.0;
    volatile double r = zero / zero;
    (void)r;
  };
  team::region(4, raise_invalid);
  decomp::forced_team_size = every_thread;
  const std::int32_t paused = run.start(solver + "0.05 FAULT BUS B 0. 20.\n0.1 CLEAR BUS B\n0.2 STOP\n", 0.1);
  raise_invalid();
  const std::int32_t ended = paused == 112 ? run.resume() : paused;
  decomp::forced_team_size = nullptr;
  decomp::units_per_thread = units;
  decomp::light_items_per_thread = light;
  omp_set_num_threads(before);
  EXPECT_EQ(paused, 112) << run.log();
  EXPECT_EQ(ended, 0) << run.log();
  EXPECT_FALSE(contains(run.log(), "Numerical exception")) << run.log();
}
