// One run per working folder: a run refuses to start while another process
// holds the folder's lock, without touching anything of that run, and a
// lock left by a process that has died stops nobody. A lock file the user
// may only read, or a folder of that name, still locks; where no lock can
// be had the run goes on and says so.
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
  const std::string lock = (dir / ".lock_KALMIR").string();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only what is safe after a fork of a threaded process.
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);  // a folder, a read-only file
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

// The example script started in its folder while another run holds it:
// the program refuses, and the script leaves that run's log as it was,
// ending with the program's status. Once the folder is free the script
// runs the example, and run.log holds the whole log shown on the terminal,
// from its first line.
TEST(FolderLockScript, TheExampleScriptLeavesTheRunningRunsLogAlone) {
  testsupport::ScratchDir dir("example_script");
  for (const char* name : {"run.sh", "case.dat", "commands.txt", "dist.txt", "obs.txt"})
    dir.write(name, testsupport::example_file(name));
  const std::string script = std::string("HOVRIN='") + HOVRIN_EXE + "' bash run.sh";
  const std::string running_log = "the running run's log\n";
  dir.write("run.log", running_log);
  const pid_t holder = start_holder(dir.path());
  ASSERT_GT(holder, 0);
  const testsupport::RunResult refused = testsupport::run_command(dir.path(), script);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(refused.exit_code, 255);
  EXPECT_TRUE(contains(refused.err, refusal + "\n")) << refused.err;
  EXPECT_EQ(read_file(dir / "run.log"), running_log);

  const testsupport::RunResult r = testsupport::run_command(dir.path(), script);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string log = read_file(dir / "run.log");
  EXPECT_TRUE(log.starts_with("\n  K    K")) << log.substr(0, 200);
  EXPECT_TRUE(log.ends_with("**Simulation finished**\n")) << log;
  EXPECT_TRUE(r.out.starts_with(log)) << r.out;
}

// Runs `program` (the built program, with the command file cmd.txt, or the
// embedding host) in `dir`, as nobody when the tests run as root (for whom
// permissions stop no open), its standard error kept in `outputs` (the
// user may not be able to write in `dir`). Exit status 124 or 127: nobody
// cannot reach the folder or the program.
testsupport::RunResult run_as_nobody(const fs::path& dir, const fs::path& outputs, const char* program = nullptr) {
  testsupport::Launch launch;
  launch.errors = (outputs / "err.txt").string();
  launch.program = program;
  if (program != nullptr) launch.args.clear();  // the embedding host runs its own answers
  launch.unprivileged = true;
  return testsupport::run_in(dir, launch);
}

// A lock file the user may only read (another user's, or made read-only)
// and a folder named .lock_KALMIR are locked all the same: while another
// process holds them the run is refused, and once free the run goes ahead
// and leaves them as they were, not being its own. Where no lock can be
// had at all (a folder the user cannot write holding no lock file, a lock
// file the user cannot open) the run goes on, and says so on its log.
TEST(FolderLockPermissions, ALockTheUserMayOnlyReadStillLocks) {
  enum class Lock { none, file, folder };
  struct Case {
    const char* what;
    mode_t folder_mode;
    Lock lock;
    mode_t lock_mode;
    const char* unavailable;  // the reason given, or null when the lock is taken
  };
  const Case cases[] = {
      {"a lock file the user may only read", 0777, Lock::file, 0444, nullptr},
      {"a folder named .lock_KALMIR", 0777, Lock::folder, 0755, nullptr},
      {"a folder the user cannot write, without lock file", 0555, Lock::none, 0,
       "cannot create .lock_KALMIR: Permission denied"},
      {"a lock file the user cannot open", 0777, Lock::file, 0000, "cannot open .lock_KALMIR: Permission denied"},
  };
  const std::string taken_unlocked = "): the run goes on, and another run may start in it at the same time\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScratchDir dir("lock_permissions"), outputs("lock_permissions_out");
    // The run writes nothing in the folder: its log is standard output.
    for (const char* name : {"case.dat", "dist.txt"}) dir.write(name, testsupport::example_file(name));
    dir.write("cmd.txt", "case.dat\n\n\ndist.txt\n\n\n\n\n");
    for (const auto& e : fs::directory_iterator(dir.path())) fs::permissions(e.path(), fs::perms(0644));
    const fs::path lock = dir / ".lock_KALMIR";
    if (c.lock == Lock::file) dir.write(".lock_KALMIR", "");
    if (c.lock == Lock::folder) fs::create_directory(lock);
    if (c.lock != Lock::none) fs::permissions(lock, fs::perms(c.lock_mode));
    fs::permissions(dir.path(), fs::perms(c.folder_mode));
    fs::permissions(outputs.path(), fs::perms(0777));

    if (c.unavailable == nullptr) {
      const pid_t holder = start_holder(dir.path());
      ASSERT_GT(holder, 0);
      const testsupport::RunResult refused = run_as_nobody(dir.path(), outputs.path());
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
      if (refused.exit_code == 124 || refused.exit_code == 127)
        GTEST_SKIP() << "the user the runs are made as cannot reach the program or a scratch folder";
      EXPECT_EQ(refused.exit_code, 255) << refused.out << refused.err;
      EXPECT_TRUE(contains(refused.err, refusal + "\n")) << refused.err;
      EXPECT_EQ(refused.out, "");
    }
    const testsupport::RunResult r = run_as_nobody(dir.path(), outputs.path());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "**Simulation finished**\n")) << r.out;
    if (c.unavailable == nullptr)
      EXPECT_FALSE(contains(r.out, "No lock on this folder")) << r.out;
    else
      EXPECT_TRUE(contains(r.out, "No lock on this folder (" + std::string(c.unavailable) + taken_unlocked)) << r.out;
    if (c.unavailable != nullptr && c.folder_mode == 0777) {
      // The embedding host runs the case twice, its log in host.trace.
      const testsupport::RunResult host = run_as_nobody(dir.path(), outputs.path(), HOVRIN_EMBED_HOST);
      EXPECT_EQ(host.out, "0 0\n") << host.err;
      const std::string line = "No lock on this folder (" + std::string(c.unavailable) + taken_unlocked;
      const std::string log = read_file(dir / "host.trace");
      const std::size_t first = log.find(line);
      EXPECT_TRUE(first != std::string::npos && log.find(line, first + 1) != std::string::npos) << log;
      EXPECT_TRUE(contains(log, "**Simulation finished**\n"));
    }
    EXPECT_EQ(fs::exists(lock), c.lock != Lock::none);
    EXPECT_EQ(fs::is_directory(lock), c.lock == Lock::folder);
    fs::permissions(dir.path(), fs::perms(0755));
  }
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
