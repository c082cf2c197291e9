#include "core/run_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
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

// An output written beside its place until the start-up is through.
struct Held {
  std::string name;  // as the answer gave it
  fs::path temp, target;
};
std::vector<Held> held_files;
// Outputs the start-up created where no file was.
std::vector<fs::path> created_files;

fs::path resolved(const std::string& name) {
  std::error_code ec;
  fs::path p = fs::absolute(name, ec);
  if (ec) return name;
  // A link to a file not created yet (an output named later) names that
  // file too: links are followed whether or not their target exists.
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  const fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p : c;
}

// The file that writing to `name` reaches: a link is followed, so that a
// held file replaces the file it names and not the link.
fs::path write_target(const std::string& name) {
  std::error_code ec;
  return fs::is_symlink(name, ec) ? resolved(name) : fs::path(name);
}

bool same_path(const fs::path& a, const fs::path& b) {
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

std::string refusal(const std::string& name, const File* f) {
  return f == nullptr ? std::string()
                      : "File " + name + " is already the " + f->role + " of this run: give another name";
}

// What writing to `target` finds there: no file yet, a file it may
// replace, a device or a pipe (written in place, nothing taken from it), or
// what cannot be written (a folder, a file without the right to write).
enum class Found { nothing, file, device, refused };

Found found_at(const fs::path& target) {
  std::error_code ec;
  const fs::file_status st = fs::status(target, ec);
  if (!fs::exists(st)) return Found::nothing;
  if (fs::is_directory(st)) return Found::refused;
  if (!fs::is_regular_file(st)) return Found::device;
  return ::access(target.c_str(), W_OK) == 0 ? Found::file : Found::refused;
}

// Creates `path`, which must not exist, with the permissions a new file
// gets; false when it cannot.
bool create_new(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

void clear_run() {
  run_list.clear();
  held_files.clear();
  created_files.clear();
}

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

bool writable(const std::string& name) {
  const fs::path target = write_target(name);
  switch (found_at(target)) {
    case Found::nothing:
      if (!create_new(target)) return false;
      ::unlink(target.c_str());
      return true;
    case Found::refused: return false;
    case Found::file:
    case Found::device: return true;
  }
  return false;
}

std::string held_path(const std::string& name) {
  const fs::path target = write_target(name);
  switch (found_at(target)) {
    case Found::refused: return {};
    case Found::device: return name;
    case Found::nothing:
    case Found::file: break;
  }
  // The held file's name tells whose it is: a failed write names it.
  static std::mt19937 draw{std::random_device{}()};
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix = ".partial-";
    for (int i = 0; i < 6; ++i) suffix += letters[draw() % (sizeof letters - 1)];
    fs::path temp = target;
    temp += suffix;
    if (create_new(temp)) {
      held_files.push_back({name, temp, target});
      return temp.string();
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

void will_create(const std::string& name) {
  const fs::path target = write_target(name);
  std::error_code ec;
  if (!fs::exists(target, ec) && !ec) created_files.push_back(target);
}

std::string commit_outputs() {
  while (!held_files.empty()) {
    const Held& h = held_files.front();
    std::error_code ec;
    const fs::file_status old = fs::status(h.target, ec);
    // A file replaced keeps its permissions.
    if (fs::is_regular_file(old)) fs::permissions(h.temp, old.permissions(), ec);
    fs::rename(h.temp, h.target, ec);
    if (ec) return "Unable to write file " + h.name + ": " + ec.message();
    if (!fs::exists(old)) created_files.push_back(h.target);
    held_files.erase(held_files.begin());
  }
  created_files.clear();
  return {};
}

void discard_outputs() {
  std::error_code ec;
  for (const Held& h : held_files) fs::remove(h.temp, ec);
  for (const fs::path& p : created_files) fs::remove(p, ec);
  held_files.clear();
  created_files.clear();
}

}  // namespace run_files
