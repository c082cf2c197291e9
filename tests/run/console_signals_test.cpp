// Whole-program runs about the console and the signals a run may meet: the
// quit signals and a closed terminal, a log whose pipe loses its reader,
// signals ignored by whoever started the program, a signal while the
// start-up reads an endless input, and inputs that are no file to read.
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
using testsupport::example_file;
using testsupport::contains;
using testsupport::read_file;
using testsupport::ScratchDir;

// The ring of sixty-four buses on one thread, with a small trajectory
// buffer: some twenty thousand steps a second.
std::string ring_case() {
  return "$NB_THREADS 1 ;\n$OBS_BUFFER_SIZE 0.01 ;\n" + casetest::data_file("decomp_ring.dat");
}

// A CLEAR of a bus without fault every half second up to the STOP at
// `stop`: each is a line on the log while the run goes on ("t =    0.5000
// No fault to be cleared at bus R1. No action taken").
std::string clears_until(int stop) {
  std::string d;
  for (int k = 1; k < 2 * stop; ++k) d += std::to_string(0.5 * k) + " CLEAR BUS R1\n";
  return d + std::to_string(stop) + ". STOP\n";
}

const std::string first_progress_line = "t =    0.5000 No fault to be cleared at bus R1. No action taken\n";

// How the program is started: its arguments, where its standard streams
// go, the signals it finds ignored. Descriptors of the test are opened
// close-on-exec, so that the program holds none but its own.
struct Launch {
  std::vector<std::string> args{"-t", "cmd.txt"};
  int stdin_fd = -1;           // -1: the null device
  int stdout_fd = -1;          // -1: log.txt
  const char* tty = nullptr;   // a terminal, taken as the controlling one, as standard input
  bool tty_output = true;      // ... and as standard output (log.txt otherwise)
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
    const int out = how.tty_output ? t : open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (t < 0 || out < 0) _exit(126);
    dup2(t, 0);
    dup2(out, 1);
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

// A new pseudo-terminal: its master side (non-blocking), its terminal's
// name in `name`; -1 when none can be had.
int open_terminal(char (&name)[128]) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    return -1;
  }
  fcntl(master, F_SETFL, O_NONBLOCK);
  return master;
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

std::uintmax_t size_of(const fs::path& p) {
  std::error_code ec;
  const std::uintmax_t n = fs::file_size(p, ec);
  return ec ? 0 : n;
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

// A trajectory of whole rows, from a point at or after `from` to one
// before the STOP time `stop` (the run ended early).
void expect_whole_trajectory_ended_early(const fs::path& p, double from, double stop) {
  const casetest::Trajectory t = casetest::read_trajectory(p);
  ASSERT_FALSE(t.rows.empty());
  EXPECT_EQ(t.header.buses.size(), 64u);
  EXPECT_GE(t.rows.back()[0], from);
  EXPECT_LT(t.rows.back()[0], stop);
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

// A quit signal during the run, SIGTERM or SIGHUP, and the terminal of the
// run closed (which hangs it up: SIGHUP, then every write to it fails),
// end the run at its next step as SIGTERM does: status 0, the lock file
// removed, the trajectory whole up to where the run stopped.
TEST(ConsoleSignals, QuitSignalsAndAClosedTerminalEndTheRunWithItsFiles) {
  const char* const stops[] = {"SIGTERM", "SIGHUP", "terminal closed"};
  for (const std::string how : stops) {
    SCOPED_TRACE(how);
    RingRun run(clears_until(2000));
    Launch launch;
    int master = -1;
    char tty[128] = {};
    if (how == "terminal closed") {
      master = open_terminal(tty);
      ASSERT_GE(master, 0);
      launch.tty = tty;
    }
    const pid_t pid = start(run.dir.path(), launch);
    ASSERT_GT(pid, 0);
    std::string screen;
    const bool under_way = await(pid, [&] {
      if (master >= 0) drain(master, screen);
      return contains(read_file(run.dir / "out.trace"), "\nt =    1.0");
    });
    if (how == "SIGTERM") kill(pid, SIGTERM);
    if (how == "SIGHUP") kill(pid, SIGHUP);
    if (master >= 0) close(master);
    const int status = wait_end(pid);
    ASSERT_TRUE(under_way) << read_file(run.dir / "log.txt") << screen;
    expect_exit(status, 0);
    EXPECT_FALSE(fs::exists(run.dir / ".lock_KALMIR"));
    if (master >= 0) {
      EXPECT_TRUE(contains(read_file(run.dir / "err.txt"),
                           "Standard output has gone away (Input/output error): the run stops as on SIGTERM\n"))
          << read_file(run.dir / "err.txt");
    } else {
      const std::string log = read_file(run.dir / "log.txt");
      EXPECT_TRUE(contains(log, " ***Received Quit Signal***\n")) << log;
      EXPECT_TRUE(contains(log, "**Writing output observables, please wait**\n**Simulation finished**\n")) << log;
    }
    expect_whole_trajectory_ended_early(run.dir / "traj.bin", 1.0, 2000.0);
  }
}

// The answers typed on a terminal, the log in a file: Ctrl-C opens the
// interrupt menu, and the terminal hangs up while the menu waits (SIGHUP,
// then the end of its input). No one is left to answer: the run ends as
// on SIGTERM, with status 0 and its files, not as a second quit.
TEST(ConsoleSignals, ATerminalHangingUpWhileTheMenuWaitsEndsTheRunAsSigterm) {
  RingRun run(clears_until(2000));
  char tty[128] = {};
  const int master = open_terminal(tty);
  ASSERT_GE(master, 0);
  Launch launch;
  launch.tty = tty;
  launch.tty_output = false;
  const pid_t pid = start(run.dir.path(), launch);
  ASSERT_GT(pid, 0);
  const bool under_way = run.passed(pid, "1.0");
  // Ctrl-C typed on the terminal: the program leads its session, so its
  // process group is the terminal's foreground one.
  const bool typed = write(master, "\x03", 1) == 1;
  const bool asked = await(pid, [&] { return contains(read_file(run.dir / "log.txt"), "<ret> to continue simulation\n\n> "); });
  close(master);
  const int status = wait_end(pid);
  const std::string log = read_file(run.dir / "log.txt");
  ASSERT_TRUE(under_way && typed && asked) << log;
  expect_exit(status, 0);
  EXPECT_FALSE(contains(log, "second command")) << log;
  EXPECT_TRUE(contains(log, "<ret> to continue simulation\n\n> \n")) << log;
  EXPECT_TRUE(contains(log, "**Simulation finished**\n")) << log;
  EXPECT_FALSE(fs::exists(run.dir / ".lock_KALMIR"));
  expect_whole_trajectory_ended_early(run.dir / "traj.bin", 1.0, 2000.0);
}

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

// When the reader of the log's pipe goes away, alone or with a Ctrl-C the
// program gets too (the example script's tee ends with it, before the
// interrupt menu is shown or while the menu waits for an answer that can
// no longer come, standard input still open), the program is not killed:
// the run ends as on SIGTERM, with status 0, the lock removed, the
// trajectory whole, and one line on standard error.
TEST(ConsoleSignals, ALogPipeWithoutReaderEndsTheRunAsSigterm) {
  enum class Gone { reader_ends, gone_before_menu, gone_while_menu_waits };
  for (const Gone gone : {Gone::reader_ends, Gone::gone_before_menu, Gone::gone_while_menu_waits}) {
    SCOPED_TRACE(static_cast<int>(gone));
    RingRun run(clears_until(2000));
    int out[2], in[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    Launch launch;
    launch.stdout_fd = out[1];
    launch.stdin_fd = in[0];
    const pid_t pid = start(run.dir.path(), launch);
    ASSERT_GT(pid, 0);
    close(out[1]);
    close(in[0]);

    std::string log;
    const bool under_way = read_until(out[0], pid, log, first_progress_line);
    switch (gone) {
      case Gone::reader_ends:
        close(out[0]);
        break;
      case Gone::gone_before_menu:
        close(out[0]);
        kill(pid, SIGINT);
        break;
      case Gone::gone_while_menu_waits:
        kill(pid, SIGINT);
        EXPECT_TRUE(read_until(out[0], pid, log, "<ret> to continue simulation\n\n> ")) << log;
        close(out[0]);
        break;
    }
    const int status = wait_end(pid);
    close(in[1]);
    if (gone != Gone::reader_ends) close(out[0]);
    ASSERT_TRUE(under_way) << log;
    expect_exit(status, 0);
    EXPECT_FALSE(fs::exists(run.dir / ".lock_KALMIR"));
    EXPECT_TRUE(contains(read_file(run.dir / "err.txt"),
                         "Standard output has gone away (Broken pipe): the run stops as on SIGTERM\n"))
        << read_file(run.dir / "err.txt");
    expect_whole_trajectory_ended_early(run.dir / "traj.bin", 0.5, 2000.0);
  }
}

// SIGINT, SIGTERM and SIGHUP found ignored when the program starts (a
// shell's background job, nohup) stay ignored: sent again and again during
// the run, they change nothing, and the run reaches its STOP time.
TEST(ConsoleSignals, SignalsIgnoredOnEntryStayIgnored) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    RingRun run("40. STOP\n", "BUS R1\n");
    Launch launch;
    launch.ignored = {sig};
    const pid_t pid = start(run.dir.path(), launch);
    ASSERT_GT(pid, 0);
    const bool under_way = run.passed(pid, "0.");
    await(pid, [&] {
      kill(pid, sig);
      return false;
    });
    const int status = wait_end(pid);
    ASSERT_TRUE(under_way);
    expect_exit(status, 0);
    const std::string log = read_file(run.dir / "log.txt");
    EXPECT_FALSE(contains(log, "Signal")) << log;
    const casetest::Trajectory t = casetest::read_trajectory(run.dir / "traj.bin");
    ASSERT_FALSE(t.rows.empty());
    EXPECT_NEAR(t.rows.back()[0], 40.0, 1e-9);
  }
}

// A signal while the start-up reads an input that never ends (a FIFO fed
// forever with lines every reader skips, /dev/urandom as the observables
// file) stops the reader at once: the start-up ends with 255, the signal's
// line on the log, the lock removed, and the log no longer grows.
TEST(ConsoleSignals, StartUpReadersStopAtASignal) {
  struct Case {
    const char* input;
    int sig;
    std::vector<std::string> args;
    const char* answers;  // "feed" is the endless FIFO
    const char* line;
  };
  const char* const quit = " ***Received Quit Signal***\n";
  const Case cases[] = {
      {"data file", SIGTERM, {"-t", "cmd.txt"}, "feed\n\n\ndist.txt\n\n\n\n\n", quit},
      {"disturbance file", SIGHUP, {"-t", "cmd.txt"}, "case.dat\n\n\nfeed\n\n\n\n\n", quit},
      {"observables file", SIGTERM, {"-t", "cmd.txt"}, "case.dat\n\n\ndist.txt\ntraj.bin\n/dev/urandom\n\n\n\n", quit},
      {"command file", SIGINT, {"-t", "feed"}, "", " ***Received Interuption Signal***\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ScratchDir dir("startup_reader_signal");
    dir.write("case.dat", example_file("case.dat"));
    dir.write("dist.txt", example_file("dist.txt"));
    dir.write("cmd.txt", c.answers);
    ASSERT_EQ(mkfifo((dir / "feed").c_str(), 0644), 0);

    // The feeder tells, through `told`, that it has written a megabyte: the
    // reader is at work by then.
    int told[2];
    ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
    std::string lines;
    while (lines.size() < 4096) lines += "# a line every reader skips\n";
    const std::string feed_path = (dir / "feed").string();
    const pid_t feeder = fork();
    if (feeder == 0) {
      const int fd = open(feed_path.c_str(), O_WRONLY);
      std::size_t sent = 0;
      bool said = false;
      while (fd >= 0 && write(fd, lines.data(), lines.size()) > 0) {
        sent += lines.size();
        if (!said && sent >= (std::size_t{1} << 20)) said = write(told[1], "x", 1) == 1;
      }
      _exit(0);
    }
    ASSERT_GT(feeder, 0);
    close(told[1]);

    Launch launch;
    launch.args = c.args;
    const pid_t pid = start(dir.path(), launch);
    ASSERT_GT(pid, 0);
    const bool reading = await(pid, [&] {
      if (std::string(c.input) == "observables file") return size_of(dir / "log.txt") > (std::uintmax_t{1} << 20);
      pollfd p{told[0], POLLIN, 0};
      return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
    });
    const std::uintmax_t at_signal = size_of(dir / "log.txt");
    kill(pid, c.sig);
    const int status = wait_end(pid, 30);
    kill(feeder, SIGKILL);
    waitpid(feeder, nullptr, 0);
    close(told[0]);
    ASSERT_TRUE(reading) << read_file(dir / "log.txt").substr(0, 4000);
    expect_exit(status, 255);
    EXPECT_FALSE(fs::exists(dir / ".lock_KALMIR"));
    EXPECT_LT(size_of(dir / "log.txt"), at_signal + 65536);
    const std::string log = read_file(dir / "log.txt");
    EXPECT_TRUE(contains(log.substr(log.size() > 4096 ? log.size() - 4096 : 0), c.line))
        << log.substr(log.size() > 4096 ? log.size() - 4096 : 0);
  }
}

// A folder given where a file is read, at each input question or as the
// command file, is refused at its opening with a line naming it, and not
// said to be missing (it used to be read as an empty file); a read that
// fails is reported with the file and the system's reason instead of being
// taken for the end of the file. Either ends the start-up with 255, the lock removed.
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
    dir.write("case.dat", example_file("case.dat"));
    dir.write("dist.txt", example_file("dist.txt"));
    dir.write("obs.txt", example_file("obs.txt"));
    dir.write("cmd.txt", c.answers);
    fs::create_directory(dir / "sub");
    const testsupport::RunResult r = testsupport::run_hovrin(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, 255) << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_FALSE(contains(r.out, " not found")) << r.out;  // the folder is there
    EXPECT_FALSE(contains(r.out, "**Simulation finished**")) << r.out;
    EXPECT_FALSE(fs::exists(dir / ".lock_KALMIR"));
  }
}
