// Helpers shared by the tests: scratch folders and runs of the built program.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testsupport {

// A fresh empty folder under the system's temporary folder, removed on destruction.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Writes a text file in the folder and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);

// Whether `part` occurs in `s`.
inline bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

struct RunResult {
  int exit_code = -1;   // the process's exit status (0..255)
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs the built program in folder `cwd` with the given arguments (already
// quoted for the shell) and standard input taken from `input`.
RunResult run_hovrin(const std::filesystem::path& cwd, const std::string& args,
                     const std::string& input = "");

// Runs the shell command `command` in folder `cwd`, standard input taken
// from `input`.
RunResult run_command(const std::filesystem::path& cwd, const std::string& command,
                      const std::string& input = "");

// Starts the built program in folder `dir` with the command file cmd.txt,
// standard input at its end (a batch run: the interrupt menu reads the
// quit answer) and standard output and error into log.txt; the process id,
// for the caller to signal and wait for.
pid_t start_hovrin(const std::filesystem::path& dir);

// A file of the bundled three-bus example (examples/three_bus).
std::string example_file(const std::string& name);

// `text` with its first `from` replaced by `to`, which must be there (a
// test failure otherwise).
std::string replaced(std::string text, const std::string& from, const std::string& to);

}  // namespace testsupport
