#include "core/run_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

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

fs::path resolved(const std::string& name) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(name, ec);
  if (ec) return name;
  const fs::path p = fs::weakly_canonical(absolute, ec);
  return ec ? absolute : p;
}

bool same_file(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// The first file of the run at `name` (outputs only with `outputs_only`),
// or null; never for a character device.
const File* user_of(const std::string& name, bool outputs_only) {
  const fs::path p = resolved(name);
  std::error_code ec;
  if (fs::is_character_file(p, ec)) return nullptr;
  for (const std::vector<File>* list : {&run_list, &data_list})
    for (const File& f : *list)
      if ((f.output || !outputs_only) && same_file(f.path, p)) return &f;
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

std::string refusal(const std::string& name, const File* f) {
  return f == nullptr ? std::string()
                      : "File " + name + " is already the " + f->role + " of this run: give another name";
}

}  // namespace

void clear_run() { run_list.clear(); }

void clear_data_files() { data_list.clear(); }

void claim_output(const std::string& name, const char* role) { run_list.push_back({resolved(name), role, true}); }

void claim_input(const std::string& name, const char* role) { run_list.push_back({resolved(name), role, false}); }

void claim_data_file(const std::string& name) { data_list.push_back({resolved(name), "data file", false}); }

std::string refusal_for_output(const std::string& name) { return refusal(name, user_of(name, false)); }

std::string refusal_for_input(const std::string& name) { return refusal(name, user_of(name, true)); }

std::string refusal_for_dump(const std::string& name) {
  const char* role = nullptr;
  if (const File* f = user_of(name, false))
    role = f->role;
  else
    role = standard_stream_at(resolved(name));
  return role == nullptr ? std::string() : "File " + name + " is already the " + role + " of this run";
}

}  // namespace run_files
