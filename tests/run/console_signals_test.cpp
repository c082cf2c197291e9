// Whole-program runs about the console and the inputs: a log that reaches
// its pipe as it is written, and inputs that are no file to read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cases/case_run.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::contains;
using testsupport::read_file;
using testsupport::ScratchDir;

std::string example(const std::string& name) {
  return read_file(fs::path(TEST_DATA_DIR) / ".." / ".." / "examples" / "three_bus" / name);
}

// The ring of sixty-four buses on one thread, with a small trajectory
// buffer: some twenty thousand steps a second.
std::string ring_case() {
  return "$NB_THREADS 1 ;\n$OBS_BUFFER_SIZE 0.01 ;\n" + casetest::data_file("decomp_ring.dat");
}

const std::string first_progress_line = "t =    0.5000 No fault to be cleared at bus R1. No action taken\n";

// How the program is started: its arguments, where its standard streams
// go, the signals it finds ignored. Descriptors of the test are opened
// close-on-exec, so that the program holds none but its own.
struct Launch {
  std::vector<std::string> args{"-t", "cmd.txt"};
  int stdin_fd = -1;           // -1: the null device
  int stdout_fd = -1;          // -1: log.txt
  const char* tty = nullptr;   // a terminal, taken as the controlling one for both
  std::vector<int> ignored;    // found ignored on entry, as nohup or a shell leaves them
};

pid_t start(const fs::path& dir, const Launch& how) {
  std::vector<char*> argv{const_cast<char*>(HOVRIN_EXE)};
  for (const std::string& a : how.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child calls only what is safe after a fork of a threaded process.
  // It starts from the default dispositions, whatever the test was started
  // with (a background job's SIGINT is ignored), then ignores its own.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
  for (const int sig : how.ignored) signal(sig, SIG_IGN);
  if (chdir(dir.c_str()) != 0) _exit(126);
  const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err < 0) _exit(126);
  dup2(err, 2);
  if (how.tty != nullptr) {
    // A session leader opening a terminal takes it as its controlling one.
    setsid();
    const int t = open(how.tty, O_RDWR);
    if (t < 0) _exit(126);
    dup2(t, 0);
    dup2(t, 1);
  } else {
    const int in = how.stdin_fd >= 0 ? how.stdin_fd : open("/dev/null", O_RDONLY);
    const int out = how.stdout_fd >= 0 ? how.stdout_fd : open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
  }
  execv(HOVRIN_EXE, argv.data());
  _exit(127);
}

// The program has not ended yet (its end is left for wait_end to collect).
bool running(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Polls `done` every few milliseconds while the program runs; false when it
// ended first or after a generous give-up time.
template <typename Done>
bool await(pid_t pid, Done done, int seconds = 60) {
  const auto give_up = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (!running(pid) || Clock::now() > give_up) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The wait status of the program's end; one that does not end within the
// give-up time is killed, which fails the test.
int wait_end(pid_t pid, int seconds = 60) {
  int status = 0;
  const auto give_up = Clock::now() + std::chrono::seconds(seconds);
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() > give_up) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end within " << seconds << " s";
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

void expect_exit(int status, int code) {
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), code);
}

// Whatever the pipe or terminal `fd` (non-blocking) holds now, appended.
void drain(int fd, std::string& into) {
  char buf[4096];
  ssize_t n = 0;
  while ((n = read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<std::size_t>(n));
}

// Reads `fd` until `what` has come, while the program runs.
bool read_until(int fd, pid_t pid, std::string& text, const std::string& what) {
  return await(pid, [&] {
    drain(fd, text);
    return contains(text, what);
  });
}

// The ring in a scratch folder with every output of a run.
struct RingRun {
  ScratchDir dir{"console_signals"};
  explicit RingRun(const std::string& dist, const std::string& observables = "BUS *\nSYNC *\n") {
    dir.write("case.dat", ring_case());
    dir.write("dist.txt", dist);
    dir.write("obs.txt", observables);
    dir.write("cmd.txt", "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\nout.trace\ndisc.trace\n\n");
  }
  // The time loop has passed `t` (the continuous trace shows it).
  bool passed(pid_t pid, const std::string& t) {
    return await(pid, [&] { return contains(read_file(dir / "out.trace"), "\nt =    " + t); });
  }
};

}  // namespace

// The log on a pipe, as under the example script's tee, reaches it line by
// line: the one progress line of the run's first seconds (at t = 0.5) is
// there while the run goes on, long before its end.
TEST(ConsoleSignals, TheLogReachesAPipeAsItIsWritten) {
  RingRun run("0.5 CLEAR BUS R1\n2000. STOP\n", "BUS R1\n");
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  Launch launch;
  launch.stdout_fd = out[1];
  const pid_t pid = start(run.dir.path(), launch);
  ASSERT_GT(pid, 0);
  close(out[1]);
  std::string log;
  const bool arrived = read_until(out[0], pid, log, first_progress_line);
  kill(pid, SIGTERM);
  const int status = wait_end(pid);
  close(out[0]);
  EXPECT_TRUE(arrived) << log;
  EXPECT_FALSE(contains(log, "Total elapsed time")) << "the log came only at the end of the run:\n" << log;
  expect_exit(status, 0);
}

// A folder given where a file is read, at each input question or as the
// command file, is refused at its opening with a line naming it (it used
// to be read as an empty file); a read that fails is reported with the
// file and the system's reason instead of being taken for the end of the
// file. Either ends the start-up with 255, the lock removed.
TEST(ConsoleSignals, FoldersAndUnreadableInputsAreRefused) {
  struct Case {
    const char* args;
    const char* answers;
    const char* message;
  };
  const char* const folder = "sub is a folder, not a file\n";
  const Case cases[] = {
      {"-t cmd.txt", "sub\n\n\ndist.txt\ntraj.bin\nobs.txt\n\n\n\n", folder},
      {"-t cmd.txt", "case.dat\n\n\nsub\ntraj.bin\nobs.txt\n\n\n\n", folder},
      {"-t cmd.txt", "case.dat\n\n\ndist.txt\ntraj.bin\nsub\n\n\n\n", folder},
      {"-t sub", "", folder},
      {"-t cmd.txt", "case.dat\n\n\n/proc/self/mem\ntraj.bin\nobs.txt\n\n\n\n",
       "\nUnable to read file /proc/self/mem: Input/output error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " / " + c.answers);
    ScratchDir dir("folder_input");
    dir.write("case.dat", example("case.dat"));
    dir.write("dist.txt", example("dist.txt"));
    dir.write("obs.txt", example("obs.txt"));
    dir.write("cmd.txt", c.answers);
    fs::create_directory(dir / "sub");
    const testsupport::RunResult r = testsupport::run_hovrin(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, 255) << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_FALSE(contains(r.out, "**Simulation finished**")) << r.out;
    EXPECT_FALSE(fs::exists(dir / ".lock_KALMIR"));
  }
}
