// The second start that gives the heap huge pages keeps the process's name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HugePages, SecondStartKeepsTheProgramsName) {
  const std::string modes = read_file("/sys/kernel/mm/transparent_hugepage/enabled");
  if (modes.find("[madvise]") == std::string::npos) GTEST_SKIP() << "huge pages are not given on request here";

  // The program waits at its first prompt while its input stays open. Its
  // environment, made before the fork (the child only calls what is safe
  // after a fork in a process with threads), leaves the tunables unset.
  std::vector<std::string> kept;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).substr(0, 15) != "GLIBC_TUNABLES=") kept.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : kept) envp.push_back(e.data());
  envp.push_back(nullptr);
  char program[] = "hovrin";
  char* const args[] = {program, nullptr};
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(input[0], 0);
    close(input[0]);
    close(input[1]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execve(HOVRIN_EXE, args, envp.data());
    _exit(127);
  }
  close(input[0]);

  const std::string proc = "/proc/" + std::to_string(pid);
  bool restarted = false;
  std::string name;
  for (int i = 0; i < 500 && !restarted; ++i) {
    const std::string env = read_file(proc + "/environ");
    restarted = env.find(std::string("GLIBC_TUNABLES=glibc.malloc.hugetlb=1") + '\0') != std::string::npos;
    if (restarted) name = read_file(proc + "/comm");
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(input[1]);  // end of input: the program ends
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }

  ASSERT_TRUE(restarted) << "the program was not started again with huge pages";
  EXPECT_EQ(name, "hovrin\n");
}

}  // namespace
