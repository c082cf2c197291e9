// Whole-program runs stopped before their STOP time: whatever stops the run
// and wherever in a step it lands, the trajectory ends at the last accepted
// step, written once, and every row is the row the run left alone records at
// that time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cases/case_run.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// Five buses, a machine with exciter and governor and a restoring load, on
// one thread; steps of 1 ms throughout and every step recorded, so the run
// left alone has a row at every time a stopped run can reach. A fault keeps
// the values moving for the whole time the stops are aimed at: a row of the
// step being attempted differs from its neighbours. One run-time curve, with
// no plotting program, writes its line at every record.
const std::string events =
    "0.0 CONTINUE SOLVER BD 0.001 0.001 0. ALL\n0.1 FAULT BUS L 0. 20.\n0.2 CLEAR BUS L\n10.0 STOP\n";

void write_case(const ScratchDir& dir, const std::string& scheme) {
  std::string data = casetest::data_file("five_bus_int.dat");
  data.replace(data.find("$SCHEME IN ;"), 12, "$SCHEME " + scheme + " ;\n$NB_THREADS 1 ;\n$PLOT_STEP 0. ;\n$CALL_GP F ;");
  dir.write("case.dat", data);
  dir.write("dist.txt", events);
  dir.write("obs.txt", "BUS *\nSYNC *\nINJEC *\n");
  dir.write("cmd.txt", "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\nout.trace\n\nBV L\n\n");
}

// The exit status, or -1 after a signal; the process is killed when it has
// not ended within two minutes.
int wait_for_exit(pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the run did not end";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Where in the continuous trace the run left alone began its first step at
// or after `t`: a stopped run whose trace has grown past it has reached `t`.
std::uintmax_t trace_offset_at(const std::string& trace, double t) {
  for (std::size_t at = trace.find("\nt = "); at != std::string::npos; at = trace.find("\nt = ", at + 1))
    if (std::strtod(trace.c_str() + at + 5, nullptr) >= t) return at;
  ADD_FAILURE() << "no step at " << t;
  return trace.size();
}

enum class Stop { sigterm, sigint, kill_file };

struct StopCase {
  const char* name;
  Stop stop;
  double at;             // the stop comes once the run has reached this time
  const char* log_line;  // the line the stop writes on the log
};

// The times of the run-time curve's lines.
std::vector<double> curve_times(const fs::path& p) {
  std::vector<double> times;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) times.push_back(std::strtod(line.c_str(), nullptr));
  return times;
}

// Every row of `stopped` is the row of `full` at the same time and the times
// strictly increase.
void expect_rows_of(const casetest::Trajectory& stopped, const casetest::Trajectory& full) {
  ASSERT_FALSE(stopped.rows.empty());
  std::size_t k = 0;
  for (std::size_t r = 0; r < stopped.rows.size(); ++r) {
    const std::vector<double>& row = stopped.rows[r];
    if (r > 0) {
      ASSERT_GT(row[0], stopped.rows[r - 1][0]) << "row " << r;
    }
    while (k < full.rows.size() && full.rows[k][0] < row[0]) ++k;
    ASSERT_LT(k, full.rows.size()) << "row " << r << " at t = " << row[0] << " past the whole run";
    const std::vector<double>& want = full.rows[k];
    ASSERT_EQ(want[0], row[0]) << "row " << r << ": no step of the whole run at that time";
    ASSERT_EQ(want.size(), row.size());
    for (std::size_t v = 1; v < row.size(); ++v)
      ASSERT_LE(std::abs(row[v] - want[v]), 1e-12 * std::max(1.0, std::abs(want[v])))
          << "row " << r << " (t = " << row[0] << ", the last is " << stopped.rows.size() - 1 << "), value " << v
          << ": " << row[v] << " where the whole run has " << want[v];
  }
}

// One run of the case in `scheme` stopped as `c` says once its trace has
// grown past `reached` bytes; false when it ended on its own first (a
// machine too busy for the stop to come in time), with nothing judged.
bool stopped_run(const std::string& scheme, const StopCase& c, std::uintmax_t reached,
                 const casetest::Trajectory& full) {
  ScratchDir dir("early_stop");
  write_case(dir, scheme);
  const pid_t pid = start_hovrin(dir.path());
  EXPECT_GT(pid, 0);
  if (pid <= 0) return true;
  std::error_code ec;
  int status = 0;
  while (fs::file_size(dir / "out.trace", ec) <= reached || ec) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  switch (c.stop) {
    case Stop::sigterm: kill(pid, SIGTERM); break;
    case Stop::sigint: kill(pid, SIGINT); break;
    case Stop::kill_file: std::ofstream(dir / ".kill_KALMIR").put('\n'); break;
  }
  const int exit_status = wait_for_exit(pid);
  const std::string log = read_file(dir / "log.txt");
  if (!contains(log, c.log_line) && contains(log, "\n**Simulation finished**\n") && exit_status == 0) return false;
  EXPECT_EQ(exit_status, 0) << log;
  EXPECT_TRUE(contains(log, c.log_line)) << log;
  const casetest::Trajectory stopped = casetest::read_trajectory(dir / "traj.bin");
  expect_rows_of(stopped, full);
  // The curve has a line for each row, the last one's too, once.
  const std::vector<double> curve = curve_times(dir / "temp_display.cur");
  EXPECT_EQ(curve.size(), stopped.rows.size());
  EXPECT_TRUE(std::adjacent_find(curve.begin(), curve.end(), std::greater_equal<>()) == curve.end())
      << "curve times not strictly increasing";
  if (!curve.empty() && !stopped.rows.empty()) {
    EXPECT_NEAR(curve.back(), stopped.rows.back()[0], 1e-6 * stopped.rows.back()[0]);
  }
  return true;
}

}  // namespace

// The quit signal (at several times: during the fault, just after its
// clearing, in the swings after it), the interrupt menu's quit (standard
// input at its end) and the kill file, in both schemes: a signal lands
// within a step nearly always, the menu's quit between the attempts of a
// step, the kill file at a step head. The run ends with 0, the stop's line
// on the log and a trajectory whose every row is the whole run's.
TEST(EarlyStop, TrajectoryEndsAtTheLastAcceptedStep) {
  const StopCase cases[] = {
      {"SIGTERM", Stop::sigterm, 0.15, " ***Received Quit Signal***\n"},
      {"SIGTERM", Stop::sigterm, 0.25, " ***Received Quit Signal***\n"},
      {"SIGTERM", Stop::sigterm, 0.8, " ***Received Quit Signal***\n"},
      {"SIGINT", Stop::sigint, 0.25, " ***Received Interuption Signal***\n"},
      {"kill file", Stop::kill_file, 0.25, " ***Found .kill_KALMIR: the run ends here***\n"},
  };
  for (const std::string scheme : {"DE", "IN"}) {
    SCOPED_TRACE(scheme);
    ScratchDir whole("early_stop_whole");
    write_case(whole, scheme);
    const testsupport::RunResult done = testsupport::run_hovrin(whole.path(), "-t cmd.txt");
    ASSERT_EQ(done.exit_code, 0) << done.out;
    const casetest::Trajectory full = casetest::read_trajectory(whole / "traj.bin");
    ASSERT_GE(full.rows.size(), 10000u);
    const std::string trace = read_file(whole / "out.trace");

    for (const StopCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " once the run has reached t = " + std::to_string(c.at));
      const std::uintmax_t reached = trace_offset_at(trace, c.at);
      bool judged = false;
      for (int attempt = 0; attempt < 3 && !judged; ++attempt) judged = stopped_run(scheme, c, reached, full);
      EXPECT_TRUE(judged) << "every run ended before its stop came";
    }
  }
}
