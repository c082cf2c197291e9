#include "core/run_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "core/fileio.hpp"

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

// An output written to a held file until the start-up is through.
struct Held {
  std::string name;  // as the answer gave it
  fs::path temp, target;
  bool in_place;      // `temp` lies elsewhere: its content is written over `target`
  std::int32_t unit;  // still open, or closed (the dump)
};
std::vector<Held> held_files;
// Outputs the start-up created where no file was.
std::vector<fs::path> created_files;

// The run's control files, by the place their names resolve to in the
// run's working folder. Their names are those the lock and the kill
// request use.
struct Control {
  fs::path path;
  const char* role;
};
std::vector<Control> control_files;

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

// Creates `path`, which must not exist, with `mode` less the umask; false
// when it cannot.
bool create_new(const fs::path& path, mode_t mode = 0666) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A fresh empty file in `folder` for the output whose file is named
// `base`; empty when none can be made. Its name is the output's with a
// suffix, so that it tells whose it is; a name too long for that is cut
// short, at the start of a character.
fs::path fresh_file(const fs::path& folder, const std::string& base, mode_t mode) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static constexpr std::size_t suffix_length = 15;  // ".partial-" and six letters
  static std::mt19937 draw{std::random_device{}()};
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  const long longest = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  const std::size_t room =
      std::max<std::size_t>(longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX, suffix_length + 1) -
      suffix_length;
  std::size_t keep = std::min(base.size(), room);
  while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base.substr(0, keep) + ".partial-";
    for (int i = 0; i < 6; ++i) name += letters[draw() % (sizeof letters - 1)];
    const fs::path temp = dir / name;
    if (create_new(temp, mode)) return temp;
    if (errno != EEXIST) return {};
  }
  return {};
}

// Writes what the held file holds over its output, in place: empty, or the
// line reporting the failure.
std::string write_in_place(const Held& h) {
  const int from = ::open(h.temp.c_str(), O_RDONLY | O_CLOEXEC);
  const int to = from < 0 ? -1 : ::open(h.target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  int err = errno;
  bool ok = to >= 0;
  char buf[1 << 16];
  while (ok) {
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      err = errno;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(n - done));
      if (w >= 0) {
        done += w;
      } else if (errno != EINTR) {
        ok = false;
        err = errno;
      }
    }
  }
  if (to >= 0 && ::close(to) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (from >= 0) ::close(from);
  return ok ? std::string() : "Unable to write file " + h.name + ": " + std::generic_category().message(err);
}

}  // namespace

void clear_run() {
  run_list.clear();
  held_files.clear();
  created_files.clear();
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

std::int32_t open_output(const std::string& name) {
  const fs::path target = write_target(name);
  const Found found = found_at(target);
  if (found == Found::refused) return 0;
  if (found == Found::device) return fio::open(name, fio::Status::Replace, fio::Action::Write);
  // A file of several names is written in place, so that every name shows
  // the new content.
  struct stat st {};
  const bool other_names = found == Found::file && ::stat(target.c_str(), &st) == 0 && st.st_nlink > 1;
  Held h{name, {}, target, false, 0};
  if (!other_names) h.temp = fresh_file(target.parent_path(), target.filename().string(), 0666);
  if (h.temp.empty() && found == Found::file) {
    std::error_code ec;
    h.temp = fresh_file(fs::temp_directory_path(ec), target.filename().string(), 0600);
    h.in_place = true;
  }
  if (h.temp.empty()) return 0;
  h.unit = fio::open(h.temp.string(), fio::Status::Replace, fio::Action::Write);
  if (h.unit == 0) {
    ::unlink(h.temp.c_str());
    return 0;
  }
  fio::known_as(h.unit, name);
  held_files.push_back(std::move(h));
  return held_files.back().unit;
}

std::string commit_outputs() {
  // A file written in place is lost when its writing fails: it is written
  // once every output has been created, and before any held file has
  // replaced a file, which a failure here would leave replaced.
  for (Held& h : held_files) {
    if (!h.in_place) continue;
    const bool open = fio::is_open(h.unit);
    if (open) fio::flush(h.unit);
    // What could not be stored has been reported: no part of it replaces
    // the file.
    if (fio::has_failed(h.unit)) return "Unable to write file " + h.name + ": its content could not be stored";
    if (std::string failure = write_in_place(h); !failure.empty()) return failure;
    if (open && !fio::continue_at(h.unit, h.target.string()))
      return "Unable to write file " + h.name + ": " + std::generic_category().message(errno);
  }
  for (Held& h : held_files) {
    if (h.in_place) continue;
    // A file replaced keeps its permissions, and its owner where the user
    // may give it one.
    struct stat old {};
    const bool existed = ::stat(h.target.c_str(), &old) == 0;
    if (existed && S_ISREG(old.st_mode)) {
      [[maybe_unused]] const int owner_kept = ::chown(h.temp.c_str(), old.st_uid, old.st_gid);
      ::chmod(h.temp.c_str(), old.st_mode & 07777);
    }
    std::error_code ec;
    fs::rename(h.temp, h.target, ec);
    if (ec) return "Unable to write file " + h.name + ": " + ec.message();
    if (!existed) created_files.push_back(h.target);
    h.temp.clear();
  }
  std::error_code ec;
  for (const Held& h : held_files)
    if (!h.temp.empty()) fs::remove(h.temp, ec);
  held_files.clear();
  created_files.clear();
  return {};
}

void discard_outputs() {
  std::error_code ec;
  for (const Held& h : held_files)
    if (!h.temp.empty()) fs::remove(h.temp, ec);
  for (const fs::path& p : created_files) fs::remove(p, ec);
  held_files.clear();
  created_files.clear();
}

}  // namespace run_files
