#include "support/test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

ScratchDir::ScratchDir(const std::string& tag) {
  std::random_device rd;
  for (;;) {
    path_ = fs::temp_directory_path() / ("hovrin_" + tag + "_" + std::to_string(rd()));
    if (fs::create_directory(path_)) break;
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path ScratchDir::write(const std::string& name, const std::string& text) const {
  fs::path p = path_ / name;
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

RunResult run_hovrin(const fs::path& cwd, const std::string& args, const std::string& input) {
  return run_command(cwd, std::string("'") + HOVRIN_EXE + "' " + args, input);
}

RunResult run_command(const fs::path& cwd, const std::string& command, const std::string& input) {
  fs::path in = cwd / ".test_stdin";
  fs::path out = cwd / ".test_stdout";
  fs::path err = cwd / ".test_stderr";
  std::ofstream(in, std::ios::binary) << input;
  std::string cmd = "cd '" + cwd.string() + "' && " + command + " < '" + in.string() + "' > '" + out.string() +
                    "' 2> '" + err.string() + "'";
  int status = std::system(cmd.c_str());
  RunResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  fs::remove(in);
  fs::remove(out);
  fs::remove(err);
  return r;
}

pid_t start_hovrin(const fs::path& dir) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child calls only what is safe after a fork of a threaded process.
  if (chdir(dir.c_str()) != 0) _exit(126);
  const int log = open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int none = open("/dev/null", O_RDONLY);
  if (log < 0 || none < 0) _exit(126);
  dup2(none, 0);
  dup2(log, 1);
  dup2(log, 2);
  execl(HOVRIN_EXE, HOVRIN_EXE, "-t", "cmd.txt", static_cast<char*>(nullptr));
  _exit(127);
}

std::string example_file(const std::string& name) {
  return read_file(fs::path(TEST_DATA_DIR) / ".." / ".." / "examples" / "three_bus" / name);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace testsupport
