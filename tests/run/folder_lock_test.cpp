// One run per working folder: a run refuses to start while another process
// holds the folder's lock, without touching anything of that run, and a
// lock left by a process that has died stops nobody.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "c_interface/api_test_support.hpp"
#include "run/folder_lock.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::contains;
using testsupport::read_file;

const std::string refusal = "Another run is in progress in this folder (it holds .lock_KALMIR): this run does not start";

// Every file of the folder with its contents.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename()] = read_file(e.path());
  return files;
}

ino_t inode(const fs::path& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A process that holds the lock of `dir` as a run does, until it is killed.
pid_t start_holder(const fs::path& dir) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only what is safe after a fork of a threaded process.
    const int fd = open((dir / ".lock_KALMIR").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  const bool held = pid > 0 && read(ready[0], &c, 1) == 1;
  close(ready[0]);
  return held ? pid : -1;
}

class FolderLock : public apitest::EmbeddedCase {};

// While another process holds the folder, a start from the command line
// and one from an embedding program are refused with 255 (-1) and a line
// saying why (a version request is still answered); the other run's lock, kill file, traces, trajectory and logs
// stay as they were, and no file appears. Once that process has died, its
// lock file is still there, and the next run goes ahead: the stale kill
// file does not end it, and it removes the lock at its end.
TEST_F(FolderLock, AnotherRunsFolderIsLeftAloneUntilItsHolderDies) {
  const std::string answers = "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\nout.trace\ndisc.trace\n\n";
  dir_.write("cmd.txt", answers);
  for (const char* name : {"traj.bin", "out.trace", "disc.trace", "run.log", ".kill_KALMIR"})
    dir_.write(name, std::string("the other run's ") + name);
  const pid_t holder = start_holder(dir_.path());
  ASSERT_GT(holder, 0);
  const ino_t lock = inode(dir_ / ".lock_KALMIR");
  const auto before = snapshot(dir_.path());

  const testsupport::RunResult console = testsupport::run_hovrin(dir_.path(), "-t cmd.txt");
  EXPECT_EQ(console.exit_code, 255);
  EXPECT_TRUE(contains(console.err, refusal + "\n")) << console.err;
  EXPECT_EQ(console.out, "");
  // A version request asks nothing of the folder: it is answered.
  const testsupport::RunResult version = testsupport::run_hovrin(dir_.path(), "-v");
  EXPECT_EQ(version.exit_code, 255);
  EXPECT_TRUE(contains(version.out, "Version:")) << version.out << version.err;
  EXPECT_FALSE(contains(version.err, refusal)) << version.err;
  EXPECT_EQ(kalmir(answers.c_str(), "run.log"), -1);
  EXPECT_TRUE(contains(last_message(), refusal)) << last_message();
  EXPECT_EQ(snapshot(dir_.path()), before);
  EXPECT_EQ(inode(dir_ / ".lock_KALMIR"), lock);

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(fs::exists(dir_ / ".lock_KALMIR"));
  const testsupport::RunResult next = testsupport::run_hovrin(dir_.path(), "-t cmd.txt");
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_TRUE(contains(next.out, "**Simulation finished**")) << next.out;
  EXPECT_FALSE(contains(next.out, ".kill_KALMIR")) << next.out;
  EXPECT_FALSE(fs::exists(dir_ / ".lock_KALMIR"));
  EXPECT_FALSE(fs::exists(dir_ / ".kill_KALMIR"));
  EXPECT_GT(fs::file_size(dir_ / "traj.bin"), before.at("traj.bin").size());
}

// Runs that end and start in one folder as fast as they can: each removes
// the lock file on its way out while the others open, lock and check it.
// Whoever holds the lock is alone in the folder, proven by a file only the
// holder creates (exclusively) and removes before letting go.
TEST(FolderLockRace, NoTwoHoldersWhileRunsComeAndGo) {
  testsupport::ScratchDir dir("lock_race");
  constexpr int processes = 4, rounds = 3000;
  std::vector<pid_t> pids;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(2);
      for (int i = 0; i < rounds; ++i) {
        if (folder_lock::take() != folder_lock::Take::Taken) continue;
        const int alone = open("holder", O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (alone < 0) _exit(errno == EEXIST ? 1 : 2);
        close(alone);
        unlink("holder");
        folder_lock::release();
      }
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  for (const pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "two processes held the folder at once";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_FALSE(fs::exists(dir / ".lock_KALMIR"));
}

}  // namespace
