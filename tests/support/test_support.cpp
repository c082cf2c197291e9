/*
 * Makes scratch folders and mounts for the tests, runs programs and reads back what they leave.
 * run_command and run_hovrin pass the streams through hidden files in the working folder. run_in
 * forks and sets the limit, streams and user in the child, then reads standard output over a pipe.
 * start_hovrin forks without waiting.
 */
#include "support/test_support.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

ScratchDir::ScratchDir(const std::string& tag) {
  std::random_device rd;
  // Random suffixes are drawn until create_directory makes a new folder; it returns false when the
  // name already exists.
  for (;;) {
    path_ = fs::temp_directory_path() / ("hovrin_" + tag + "_" + std::to_string(rd()));
    if (fs::create_directory(path_)) break;
  }
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path ScratchDir::write(const std::string& name, const std::string& text) const {
  fs::path p = path_ / name;
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

TemporaryFolder::TemporaryFolder(const fs::path& dir) {
  const char* old = std::getenv("TMPDIR");
  // had_ tells an unset TMPDIR from an empty one, so the destructor can unset it again.
  had_ = old != nullptr;
  if (had_) old_ = old;
  ::setenv("TMPDIR", dir.c_str(), 1);
}

TemporaryFolder::~TemporaryFolder() {
  if (had_)
    ::setenv("TMPDIR", old_.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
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
  // A run ended by a signal gives -1.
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
  // The parent gets the child's id, or -1 if fork failed.
  if (pid != 0) return pid;
  // The child calls only what is safe after a fork of a threaded process.
  if (chdir(dir.c_str()) != 0) _exit(126);
  const int log = open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int none = open("/dev/null", O_RDONLY);
  if (log < 0 || none < 0) _exit(126);
  dup2(none, 0);
  dup2(log, 1);
  dup2(log, 2);
  // execl returns only when the program cannot be started, hence the 127 after it.
  execl(HOVRIN_EXE, HOVRIN_EXE, "-t", "cmd.txt", static_cast<char*>(nullptr));
  _exit(127);
}

RunResult run_in(const fs::path& dir, const Launch& launch) {
  int pipe_fds[2];
  RunResult r;
  if (pipe(pipe_fds) != 0) return r;
  // exec makes the shell become the program, so the status waited for is the program's own.
  const std::string command =
      "exec '" + std::string(launch.program != nullptr ? launch.program : HOVRIN_EXE) + "' " + launch.args;
  const fs::path input = launch.input.empty() ? fs::path("/dev/null") : dir / launch.input;
  const fs::path output = dir / launch.output, errors = dir / launch.errors;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only what is safe after a fork of a threaded process.
    const rlimit l{launch.file_limit, launch.file_limit};
    const int in = open(input.c_str(), O_RDONLY);
    // Appending keeps what a named output file already holds; with no errors name, standard error
    // shares this descriptor.
    const int out = launch.output.empty() ? pipe_fds[1] : open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int err = launch.errors.empty() ? out : open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The files are opened and the limit set before the user is changed, with the test's own
    // rights.
    if (in < 0 || out < 0 || err < 0 || setrlimit(RLIMIT_FSIZE, &l) != 0) _exit(126);
    signal(SIGXFSZ, SIG_IGN);
    // Groups and the group id are dropped before the user id, which could not change them
    // afterwards.
    if (launch.unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    // The folder is entered only as the final user, so 124 tells that this user cannot reach it.
    if (chdir(dir.c_str()) != 0) _exit(124);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(pipe_fds[0]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Unless the parent closes its own write end, its read would never see end of file.
  close(pipe_fds[1]);
  char buf[4096];
  // The pipe is drained before waitpid, so a child that writes more than the pipe holds is not
  // blocked forever.
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  // exit_code stays -1 when fork failed or the child did not exit normally.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (!launch.errors.empty()) r.err = read_file(errors);
  return r;
}

bool installed(const std::string& tool) {
  const ScratchDir scratch("installed");
  return run_command(scratch.path(), "command -v '" + tool + "'").exit_code == 0;
}

Mount::Mount(const fs::path& at, const std::string& tool, const std::string& args) : at_(at) {
  if (geteuid() != 0) {
    why_ = "mounting a file system needs the superuser";
    return;
  }
  if (!installed(tool)) {
    why_ = tool + " is not installed";
    return;
  }
  const ScratchDir scratch("mount");
  const RunResult r = run_command(scratch.path(), "'" + tool + "' " + args);
  mounted_ = r.exit_code == 0;
  if (!mounted_) why_ = tool + " cannot mount here: " + r.err + r.out;
}

Mount::~Mount() {
  // MNT_DETACH detaches the file system even while it is busy.
  if (mounted_) umount2(at_.c_str(), MNT_DETACH);
}

SmallDisk::SmallDisk(const std::string& size) {
  mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

void SmallDisk::fill() const {
  const int fd = open((dir_ / ".fill").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  static const char block[4096] = {};
  // Zero blocks are written until write returns 0 or an error, such as a full disk.
  while (write(fd, block, sizeof block) > 0) {
  }
  close(fd);
}

std::map<std::string, std::string> SmallDisk::contents() const {
  std::map<std::string, std::string> files = folder_contents(dir_.path());
  files.erase(".fill");
  return files;
}

std::map<std::string, std::string> folder_contents(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::string& entry = entries[e.path().filename().string()];
    if (e.is_symlink())
      entry = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      entry = std::to_string(static_cast<unsigned>(e.status().permissions())) + " " + read_file(e.path());
    else
      entry = "(not a file)";
  }
  return entries;
}

std::string names_in(const std::map<std::string, std::string>& entries) {
  std::string names;
  // Map order sorts the names, each followed by a blank, as the tests compare them.
  for (const auto& [name, text] : entries) names += name + " ";
  return names;
}

std::string example_file(const std::string& name) {
  return read_file(fs::path(TEST_DATA_DIR) / ".." / ".." / "examples" / "three_bus" / name);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // A missing from fails the test without stopping it, and the text comes back unchanged.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace testsupport
