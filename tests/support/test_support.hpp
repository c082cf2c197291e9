// Helpers shared by the tests: scratch folders and runs of the built program.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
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

// The system's temporary folder, where files written in place are held,
// is `dir` for the runs started meanwhile, and for the folders made.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::filesystem::path& dir);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

 private:
  bool had_ = false;
  std::string old_;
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

// How run_in starts a program (the built one unless `program` names
// another) in its folder: with `args` (already quoted for the shell),
// standard input from a file of the folder or the null device, standard
// output into a file of the folder (appended to) or a pipe read into the
// result's `out`, standard error with it or into a file written anew and
// read into the result's `err`, every file it writes limited to
// `file_limit` bytes (SIGXFSZ ignored, so the write that crosses the limit
// fails with EFBIG), and, when the test runs as root and `unprivileged` is
// set, as the unprivileged user 65534 (nobody). Exit status 124: the
// folder cannot be entered; 127: the program cannot be started.
struct Launch {
  std::string args = "-t cmd.txt";
  std::string input;   // empty: the null device
  std::string output;  // empty: a pipe
  std::string errors;  // empty: with the output
  const char* program = nullptr;
  rlim_t file_limit = RLIM_INFINITY;
  bool unprivileged = false;
};
RunResult run_in(const std::filesystem::path& dir, const Launch& launch);

// A file system mounted for a test at the folder `at` by the program
// `tool` with `args` (already quoted for the shell): a bind mount, a loop
// device, a user-space file system. It is detached on destruction, whether
// the test passed or not, so it is to be declared after the folder holding
// `at`. `mounted()` false where it cannot be made here, `why()` then telling
// why, for the test to skip with.
class Mount {
 public:
  Mount(const std::filesystem::path& at, const std::string& tool, const std::string& args);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

// A tmpfs of `size` (as mount takes it: "64k") in a scratch folder, for a
// full disk; `mounted()` false where the test may not mount one.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size = "64k");
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  // Takes every block left, with the file ".fill", which contents() leaves out.
  void fill() const;
  // The folder's files but the filling one, as folder_contents gives them.
  std::map<std::string, std::string> contents() const;

 private:
  ScratchDir dir_{"small_disk"};
  bool mounted_ = false;
};

// Why a test that needs a SmallDisk is skipped where none is mounted.
inline const char* const no_small_disk = "a small file system cannot be mounted here (it needs the superuser)";

// Whether the program `tool` is found on the search path.
bool installed(const std::string& tool);

// Every entry of the folder: a file with its mode and content, a link with
// what it names; and their names, in order, each followed by a blank.
std::map<std::string, std::string> folder_contents(const std::filesystem::path& dir);
std::string names_in(const std::map<std::string, std::string>& entries);

// A file of the bundled three-bus example (examples/three_bus).
std::string example_file(const std::string& name);

// `text` with its first `from` replaced by `to`, which must be there (a
// test failure otherwise).
std::string replaced(std::string text, const std::string& from, const std::string& to);

}  // namespace testsupport
