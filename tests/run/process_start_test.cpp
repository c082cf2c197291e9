// The process runs as it was started: it does not start itself again, so
// it keeps the name it was started under (here a symbolic link's) and the
// environment it was given, which its children inherit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;

TEST(ProcessStart, KeepsItsNameAndEnvironment) {
  testsupport::ScratchDir dir("process_start");
  const fs::path alias = dir / "sim_alias";
  fs::create_symlink(HOVRIN_EXE, alias);

  // The environment without the C library's tunables, made before the fork.
  std::vector<std::string> kept;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).substr(0, 15) != "GLIBC_TUNABLES=") kept.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : kept) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = alias.string();
  char* const args[] = {const_cast<char*>(program.c_str()), nullptr};

  // The program waits at its first question while its input stays open.
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Only what is safe after a fork of a threaded process.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
    dup2(input[0], 0);
    close(input[0]);
    close(input[1]);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execve(program.c_str(), args, envp.data());
    _exit(127);
  }
  close(input[0]);

  // The lock file is made by the main routine, after anything the process
  // does before it.
  const std::string proc = "/proc/" + std::to_string(pid);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(dir / ".lock_KALMIR") && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool started = fs::exists(dir / ".lock_KALMIR");
  const std::string name = read_file(proc + "/comm"), environment = read_file(proc + "/environ");

  close(input[1]);  // end of input: the program ends
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > give_up + std::chrono::seconds(30)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  ASSERT_TRUE(started) << "the program did not reach its main routine";
  EXPECT_EQ(name, "sim_alias\n");
  std::string given;
  for (const std::string& e : kept) given += e + '\0';
  EXPECT_EQ(environment, given);
}

}  // namespace
