// Run control through the interface, and what the simulator owes the program
// that embeds it: no entry touches the tables while a run executes, a run
// leaves the host's signal handlers alone, and a failed start leaves the
// process fit for the next one.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "c_interface/api_test_support.hpp"
#include "cases/case_run.hpp"
#include "run/entry_guard.hpp"

namespace {

using apitest::EmbeddedCase;

std::string integrated(const std::string& data = apitest::data_file("api_case.dat")) {
  return "$SCHEME IN ;\n" + data;
}

class RunControl : public EmbeddedCase {};

TEST_F(RunControl, OnlyTheAtomicEntriesAnswerDuringARun) {
  // A run far longer than the test: only the end flag set by the other
  // thread ends it. The flag is set again until the run returns, since each
  // full start clears it.
  write_case(integrated(), "100000. STOP\n");
  std::atomic<int> refused{0}, answered{0};
  std::atomic<bool> returned{false};
  std::thread other([&] {
    while (!entry_guard::run_executing()) std::this_thread::yield();
    double v = 0.0;
    char buf[1025];
    const int codes[] = {get_nbbus(), get_volt_mag("B", &v), get_bus_name(1, buf), add_disturb(1.0, "STOP"),
                         set_to_backup(), get_last_err_log(buf), continue_simul(), get_Jac(),
                         kalmir(apitest::full_start, "other.log"), get_named_obs("SYN", "G1", "P", &v)};
    for (const int c : codes) refused += c == -1 ? 1 : 0;
    int count = 0, ints[1];
    const int more[] = {define_SS(1, "", 0, "", 0, "", 0), get_SS(1, 1, buf),
                        get_transformer_in_SS(1, 3, 0, "NAME", 1, buf, &v, ints, &count), initObserv("x.bin"),
                        addObserv("BUS *"), finalObserv(), c_load_MDL("x.so"), c_unload_MDL("x.so"),
                        c_get_MDL_no(), c_get_MDL_names(0, buf)};
    for (const int c : more) refused += c == -1 ? 1 : 0;
    if (std::isnan(get_sim_time()) && std::isnan(get_mva_base())) ++refused;
    if (set_pause_time(500.0) == 0 && get_huge_double() == DBL_MAX) ++answered;
    while (!returned) {
      set_end_simul();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int r = run();
  returned = true;
  other.join();
  EXPECT_EQ(r, 0) << log();
  EXPECT_EQ(refused.load(), 21);
  EXPECT_FALSE(std::filesystem::exists("x.bin"));
  EXPECT_EQ(answered.load(), 1);
  EXPECT_FALSE(std::filesystem::exists("other.log"));
  // The trajectory ends with its closing record, after the last step.
  const std::vector<std::string> recs = trajtest::read_records("traj.bin");
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs.back(), std::string(8, '\0'));
  const casetest::Trajectory t = casetest::read_trajectory("traj.bin");
  ASSERT_FALSE(t.rows.empty());
  EXPECT_LT(t.rows.back()[0], 100000.0);
  EXPECT_NEAR(get_sim_time(), t.rows.back()[0], 1e-9);
  EXPECT_EQ(get_nbbus(), 4);  // the tables are the host's again
}

// Every entry that fills a string or a count keeps the interface's failure
// rule on each of its failure paths: an empty string, a zero count. The
// buffers hold a pattern before each call; each call fails between runs
// (a bad argument) and during a run (refused at once).
TEST_F(RunControl, FailuresLeaveEmptyStringsAndZeroCounts) {
  struct Entry {
    const char* call;
    // The call, into buf (room for every entry) and count; its code
    // between runs, 0 when it fails only during a run.
    std::function<int(char*, int*)> fail;
    int code;
    bool counts;
  };
  double reals[4];
  int ints[4];
  const Entry entries[] = {
      // One past the last of each kind (0 during a run, when counts are refused).
      {"get_bus_name", [](char* b, int*) { return get_bus_name(get_nbbus() + 1, b); }, 1, false},
      {"get_sync_name", [](char* b, int*) { return get_sync_name(get_nbsync() + 1, b); }, 1, false},
      {"get_inj_name", [](char* b, int*) { return get_inj_name(get_nbinj() + 1, b); }, 1, false},
      {"get_dctl_name", [](char* b, int*) { return get_dctl_name(get_nbdctl() + 1, b); }, 1, false},
      {"get_branch_name", [](char* b, int*) { return get_branch_name(get_nbbra() + 1, b); }, 1, false},
      {"get_twop_name", [](char* b, int*) { return get_twop_name(get_nbtwop() + 1, b); }, 1, false},
      {"get_shunt_name", [](char* b, int*) { return get_shunt_name(get_nbshunt() + 1, b); }, 1, false},
      {"get_load_name", [](char* b, int*) { return get_load_name(get_nbload() + 1, b); }, 1, false},
      {"get_comp_prm_names", [](char* b, int*) { return get_comp_prm_names("EXC", "NONE", 4, b); }, 1, false},
      {"get_last_err_log", [](char* b, int*) { return get_last_err_log(b); }, 0, false},
      {"c_get_MDL_names", [](char* b, int*) { return c_get_MDL_names(0, b); }, 0, false},
      {"get_SS of a set never defined", [](char* b, int*) { return get_SS(49999, 4, b); }, -1, false},
      {"get_transformer_in_SS of a set never defined",
       [&](char* b, int* n) { return get_transformer_in_SS(49999, 3, 0, "NAME", 4, b, reals, ints, n); }, -1, true},
      {"get_transformer_in_SS with more transformers than room",
       [&](char* b, int* n) { return get_transformer_in_SS(2, 3, 0, "NAME", 1, b, reals, ints, n); }, -1, true},
      {"get_transformer_in_SS without a names buffer",
       [&](char*, int* n) { return get_transformer_in_SS(2, 3, 0, "NAME", 4, nullptr, reals, ints, n); }, -1, true},
  };
  // Each failing call as the entry makes it: what it left, "" when it kept
  // the rule.
  const auto failures = [&](bool running) {
    std::string broken;
    for (const Entry& e : entries) {
      if (!running && e.code == 0) continue;
      char buf[1300];
      std::memset(buf, '#', sizeof buf);
      int count = 7;
      const int code = e.fail(buf, &count);
      if (code != (running ? -1 : e.code)) broken += std::string(e.call) + ": code " + std::to_string(code) + "\n";
      if (buf[0] != '\0' && e.call != std::string("get_transformer_in_SS without a names buffer"))
        broken += std::string(e.call) + ": string " + std::string(buf, 8) + "\n";
      if (e.counts && count != 0) broken += std::string(e.call) + ": count " + std::to_string(count) + "\n";
    }
    return broken;
  };

  write_case(apitest::data_file("api_subsystems.dat"), "0.05 STOP\n");
  ASSERT_EQ(run(), 0) << log();
  // T1 and T2 have an end in the set.
  ASSERT_EQ(define_SS(2, "", 0, "", 0, "G A B", 1), 0);
  EXPECT_EQ(failures(false), "");

  // During a run far longer than the test, which the end flag ends.
  write_case(apitest::data_file("api_subsystems.dat"), "1000. STOP\n");
  std::string during;
  std::atomic<bool> returned{false};
  std::thread other([&] {
    while (!entry_guard::run_executing()) std::this_thread::yield();
    during = failures(true);
    while (!returned) {
      set_end_simul();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(run(), 0) << log();
  returned = true;
  other.join();
  EXPECT_LT(get_sim_time(), 1000.0);
  EXPECT_EQ(during, "");
}

TEST_F(RunControl, HostSignalHandlersStayInPlace) {
  constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  struct sigaction host {}, before[4] {}, after[4] {};
  host.sa_handler = [](int) {};
  sigemptyset(&host.sa_mask);
  for (int k = 0; k < 4; ++k) sigaction(signals[k], &host, &before[k]);
  write_case(integrated(), "0.05 STOP\n");
  EXPECT_EQ(run(), 0) << log();
  for (int k = 0; k < 4; ++k) {
    sigaction(signals[k], &before[k], &after[k]);
    EXPECT_EQ(after[k].sa_handler, host.sa_handler) << "signal " << signals[k];
  }
}

TEST_F(RunControl, EndFlagAndThePauseOfTheIntegratedScheme) {
  write_case(integrated(), "0.1 STOP\n");
  EXPECT_EQ(get_end_simul(), 0);
  EXPECT_EQ(set_end_simul(), 0);
  EXPECT_EQ(get_end_simul(), 1);
  // The integrated scheme ignores the pause time: the run goes to its end.
  set_pause_time(0.02);
  set_pause_time(0.03);  // the later call wins, and is ignored too
  EXPECT_EQ(run(), 0) << log();
  EXPECT_NEAR(get_sim_time(), 0.1, 1e-9);
  EXPECT_EQ(log().find("Pausing at"), std::string::npos);
  EXPECT_EQ(get_mva_base(), 100.0);
  EXPECT_EQ(get_huge_double(), DBL_MAX);
}

TEST_F(RunControl, NothingToResumeOutsideAPause) {
  EXPECT_EQ(continue_simul(), -1);
  EXPECT_EQ(last_message(), "MESSAGE FROM continue_simul there is no paused run to resume");
  EXPECT_EQ(get_Jac(), -1);
  EXPECT_EQ(last_message(), "MESSAGE FROM get_Jac there is no paused run to resume");
  EXPECT_EQ(get_sim_time(), get_sim_time());
}

TEST_F(RunControl, AFailedStartLeavesTheProcessFitForTheNext) {
  write_case(integrated() + "BUS X 400. ;\nLINE L9 X NOWHERE 1. 1. 1. 1. 1 ;\n", "0.05 STOP\n");
  EXPECT_EQ(run(), -1);
  EXPECT_NE(log().find("NOWHERE"), std::string::npos) << log();
  // The last message gives the reason, not only the head of the stop
  // message, whose text the reader writes on a line of its own.
  EXPECT_TRUE(last_message().starts_with("ERROR CALL FROM ")) << last_message();
  EXPECT_NE(last_message().find("NOWHERE"), std::string::npos) << last_message();
  write_case(integrated(), "0.05 STOP\n");
  EXPECT_EQ(run(), 0) << log();
  EXPECT_NEAR(get_sim_time(), 0.05, 1e-9);
  // A missing disturbance file, then a good start again.
  EXPECT_EQ(kalmir("case.dat\n\n\nnone.txt\n\n\n\n\n", "run.log"), -1);
  EXPECT_EQ(last_message(), "ERROR CALL FROM KALMIR_init Disturbance file none.txt not found");
  // A command file that is the log the run appends to.
  EXPECT_EQ(kalmir("run.log", "run.log"), -1);
  EXPECT_EQ(last_message(),
            "ERROR CALL FROM KALMIR_init File run.log is the command file of this run: give the log another name");
  EXPECT_EQ(run(), 0) << log();
}

TEST_F(RunControl, MessagesOfTheHost) {
  EXPECT_EQ(send_msg_to_output("hello from the host"), 0);
  EXPECT_EQ(last_message(), "MESSAGE FROM send_msg_to_output hello from the host");
  EXPECT_EQ(send_msg_to_output(nullptr), 0);
  EXPECT_EQ(last_message(), "MESSAGE FROM send_msg_to_output");
  EXPECT_EQ(get_last_err_log(nullptr), -1);
  // At most 1025 bytes: the whole last message and its NUL.
  ERR_LOG = std::string(1024, 'x');
  char buf[1040];
  std::memset(buf, '#', sizeof buf);
  ASSERT_EQ(get_last_err_log(buf), 0);
  EXPECT_EQ(std::strlen(buf), 1024u);
  EXPECT_EQ(buf[1025], '#');
  // A null string is "": no bus of that name.
  double v = 1.0;
  EXPECT_EQ(get_volt_mag(nullptr, &v), 1);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(get_volt_mag("B", nullptr), -1);
}

}  // namespace
