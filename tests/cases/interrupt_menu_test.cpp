// The console interrupt during a run, on a pseudo-terminal as a user sees it:
// the menu appears, a wrong answer is refused, "q" ends the run normally.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace fs = std::filesystem;
using testsupport::ScratchDir;

namespace {

// Reads the terminal until `text` has appeared or the time is up; returns
// everything read so far.
bool read_until(int fd, std::string& seen, const std::string& text, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (seen.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

void answer(int fd, const std::string& line) { ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size())); }

}  // namespace

TEST(InterruptDuringRun, MenuOnATerminal) {
  ScratchDir d("interrupt");
  fs::copy_file(fs::path(TEST_DATA_DIR) / "omib.dat", d / "omib.dat");
  // A long horizon: the run is stopped from the menu long before its end.
  d.write("dist.txt", "100000. STOP\n");
  d.write("cmd.txt", "omib.dat\n\n\ndist.txt\n\ncont.trace\n\n\n");

  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The program keeps a SIGINT it finds ignored (as a background job of a
    // shell may have the test's): this one comes from the terminal's user.
    signal(SIGINT, SIG_DFL);
    if (chdir(d.path().c_str()) != 0) _exit(127);
    execl(HOVRIN_EXE, HOVRIN_EXE, "-t", "cmd.txt", static_cast<char*>(nullptr));
    _exit(127);
  }

  std::string seen;
  // The run is under way once the thread set-up is reported and steps appear
  // on the continuous trace.
  ASSERT_TRUE(read_until(master, seen, "**Parallel computing", std::chrono::seconds(30))) << seen;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (testsupport::read_file(d / "cont.trace").find("it  1") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    usleep(20000);
  }
  ASSERT_EQ(kill(pid, SIGINT), 0);
  ASSERT_TRUE(read_until(master, seen, "<ret> to continue simulation", std::chrono::seconds(30))) << seen;
  EXPECT_NE(seen.find("***Received Interuption Signal***"), std::string::npos) << seen;

  answer(master, "dF\n");
  ASSERT_TRUE(read_until(master, seen, "dF not valid choice! Try again.", std::chrono::seconds(30))) << seen;
  answer(master, "q\n");
  ASSERT_TRUE(read_until(master, seen, "**Simulation finished**", std::chrono::seconds(60))) << seen;

  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  EXPECT_FALSE(fs::exists(d / ".lock_KALMIR"));
}
