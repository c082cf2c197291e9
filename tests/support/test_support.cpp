#include "support/test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>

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
  fs::path in = cwd / ".test_stdin";
  fs::path out = cwd / ".test_stdout";
  fs::path err = cwd / ".test_stderr";
  std::ofstream(in, std::ios::binary) << input;
  std::string cmd = "cd '" + cwd.string() + "' && '" + HOVRIN_EXE + "' " + args + " < '" + in.string() +
                    "' > '" + out.string() + "' 2> '" + err.string() + "'";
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

}  // namespace testsupport
