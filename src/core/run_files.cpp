#include "core/run_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "core/held_files.hpp"

namespace run_files {

namespace {

namespace fs = std::filesystem;

struct File {
  fs::path path;
  const char* role;
  bool output;
};

std::vector<File> run_list;   // every file of the run but the data files
std::vector<File> data_list;  // the data files

// The outputs, held until the start-up is through.
held::Files held_outputs;

// The run's control files, by the place their names resolve to in the
// run's working folder. Their names are those the lock and the kill
// request use.
struct Control {
  fs::path path;
  const char* role;
};
std::vector<Control> control_files;

using held::resolved;

// Whether two resolved names are one file, told by device and inode: a
// file there already by its own, and a file not created yet by its
// folder's and its name, so that a folder reached by two paths (a bind
// mount, a second path the links do not show) makes one file of both.
bool same_path(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  const auto same_inode = [](const fs::path& x, const fs::path& y) {
    struct stat sx {}, sy {};
    return ::stat(x.c_str(), &sx) == 0 && ::stat(y.c_str(), &sy) == 0 && sx.st_dev == sy.st_dev &&
           sx.st_ino == sy.st_ino;
  };
  std::error_code ec;
  const bool a_there = fs::exists(a, ec), b_there = fs::exists(b, ec);
  if (a_there || b_there) return a_there && b_there && same_inode(a, b);
  return a.filename() == b.filename() && same_inode(a.parent_path(), b.parent_path());
}

// The first file of the run at `p`, a resolved name (outputs only with
// `outputs_only`), or null; never for a character device.
const File* user_of(const fs::path& p, bool outputs_only) {
  std::error_code ec;
  if (fs::is_character_file(p, ec)) return nullptr;
  for (const std::vector<File>* list : {&run_list, &data_list})
    for (const File& f : *list)
      if ((f.output || !outputs_only) && same_path(f.path, p)) return &f;
  return nullptr;
}

// The standard stream whose file `p` is, when that is a regular file (a
// console redirected to a file), compared by device and inode; null
// otherwise.
const char* standard_stream_at(const fs::path& p) {
  struct stat target {};
  if (::stat(p.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return nullptr;
  static constexpr std::pair<int, const char*> streams[] = {
      {STDIN_FILENO, "standard input"}, {STDOUT_FILENO, "standard output"}, {STDERR_FILENO, "standard error"}};
  for (const auto& [fd, role] : streams) {
    struct stat s {};
    if (::fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && s.st_dev == target.st_dev && s.st_ino == target.st_ino)
      return role;
  }
  return nullptr;
}

std::string already(const std::string& name, const char* role) {
  return "File " + name + " is already the " + role + " of this run";
}

// What the file `name` already is in the run, for a file to be written
// there: one of its control files, another of its files, or (with
// `streams`) the file behind a standard stream; as the head of a refusal
// line, empty when it is none of them.
std::string taken(const std::string& name, bool streams) {
  const fs::path p = resolved(name);
  for (const Control& c : control_files)
    if (same_path(c.path, p)) return "File " + name + " is the " + c.role + " of this run";
  const char* role = nullptr;
  if (const File* f = user_of(p, false))
    role = f->role;
  else if (streams)
    role = standard_stream_at(p);
  return role == nullptr ? std::string() : already(name, role);
}

std::string with_advice(std::string refusal) { return refusal.empty() ? refusal : refusal + ": give another name"; }

}  // namespace

void clear_run() {
  run_list.clear();
  held_outputs.discard();
  control_files.clear();
  std::error_code ec;
  const fs::path folder = fs::current_path(ec);
  if (ec) return;
  for (const auto& [name, role] : {std::pair{".lock_KALMIR", "lock file"}, std::pair{".kill_KALMIR", "kill file"}})
    control_files.push_back({resolved((folder / name).string()), role});
}

void clear_data_files() { data_list.clear(); }

void claim_output(const std::string& name, const char* role) { run_list.push_back({resolved(name), role, true}); }

void claim_input(const std::string& name, const char* role) { run_list.push_back({resolved(name), role, false}); }

void claim_data_file(const std::string& name) { data_list.push_back({resolved(name), "data file", false}); }

std::string refusal_for_output(const std::string& name) { return with_advice(taken(name, true)); }

std::string refusal_for_log(const std::string& name) { return with_advice(taken(name, false)); }

std::string refusal_for_input(const std::string& name) {
  const File* f = user_of(resolved(name), true);
  return f == nullptr ? std::string() : with_advice(already(name, f->role));
}

std::string refusal_for_dump(const std::string& name) { return taken(name, true); }

std::string refusal_for_dump_set(const std::string& stem, std::initializer_list<const char*> suffixes) {
  for (const char* suffix : suffixes)
    if (std::string clash = refusal_for_dump(stem + suffix); !clash.empty()) return clash;
  return {};
}

bool same_file(const std::string& a, const std::string& b) {
  const fs::path pa = resolved(a);
  std::error_code ec;
  return !fs::is_character_file(pa, ec) && same_path(pa, resolved(b));
}

bool writable(const std::string& name) { return held::writable(name); }

std::int32_t open_output(const std::string& name) { return held_outputs.open(name); }

std::string commit_outputs() { return held_outputs.commit(); }

void discard_outputs() { held_outputs.discard(); }

}  // namespace run_files
