#include "core/held_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <random>
#include <system_error>
#include <utility>

#include "core/fileio.hpp"
#include "core/messages.hpp"

namespace held {

namespace fs = std::filesystem;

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

fs::path write_target(const std::string& name) {
  std::error_code ec;
  return fs::is_symlink(name, ec) ? resolved(name) : fs::path(name);
}

namespace {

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

// A fresh name in `folder` for the file named `base`, taken by `make`
// (which fails with EEXIST where the name is already taken); empty, with
// errno telling why, when none can be had. The name is the file's with a
// suffix, so that it tells whose it is; a name too long for that is cut
// short, at the start of a character.
fs::path fresh_name(const fs::path& folder, const std::string& base, const std::function<bool(const fs::path&)>& make) {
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
    const fs::path path = dir / name;
    if (make(path)) return path;
    if (errno != EEXIST) return {};
  }
  return {};
}

// A fresh empty file in `folder` for the file named `base`; empty, with
// errno telling why, when none can be made.
fs::path fresh_file(const fs::path& folder, const std::string& base, mode_t mode) {
  return fresh_name(folder, base, [mode](const fs::path& path) { return create_new(path, mode); });
}

// The reasons a file cannot be had at all, which its caller tells in its
// own words: a missing folder, a folder of that name, no right to write.
// Any other (no room or no inode left, a quota, an input/output error) is
// a write that failed.
bool cannot_be_had(int err) {
  return err == ENOENT || err == ENOTDIR || err == EISDIR || err == EACCES || err == EPERM ||
         err == ENAMETOOLONG || err == ELOOP;
}

// Whether a file the user may write can also be replaced by a rename in
// its folder, as far as the folder's sticky bit tells: in a shared folder
// (the system's temporary folder) only the file's owner, the folder's or
// the superuser may remove or replace it. The folder must be writable as
// well, which making the held file there proves.
bool replaceable(const fs::path& target, const struct stat& st) {
  struct stat dir {};
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (::stat(folder.c_str(), &dir) != 0) return false;
  if ((dir.st_mode & S_ISVTX) == 0) return true;
  const uid_t me = ::geteuid();
  return me == 0 || st.st_uid == me || dir.st_uid == me;
}

std::string reason(int err) { return std::generic_category().message(err); }

std::string unable(const std::string& name, int err) { return "Unable to write file " + name + ": " + reason(err); }

// Copies bytes [from, to) of the file `in` to the same place of `out`;
// 0 or the error.
int copy_range(int in, int out, off_t from, off_t to) {
  char buf[1 << 16];
  for (off_t at = from; at < to;) {
    const ssize_t n = ::pread(in, buf, static_cast<std::size_t>(std::min<off_t>(sizeof buf, to - at)), at);
    if (n == 0) return EIO;  // `in` is shorter than it was
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(out, buf + done, static_cast<std::size_t>(n - done), at + done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
    at += n;
  }
  return 0;
}

// Both names swap their files at once; EINVAL or ENOSYS where the file
// system or the system cannot.
bool exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// A fresh file in `folder` for the file named `base` (mode 0600) holding
// the first `size` bytes of `in`; empty, with errno telling why, when it
// cannot be made whole (nothing is left behind then).
fs::path copied_aside(const fs::path& folder, const std::string& base, int in, off_t size) {
  const fs::path copy = fresh_file(folder, base, 0600);
  if (copy.empty()) return copy;
  const int out = ::open(copy.c_str(), O_WRONLY | O_CLOEXEC);
  int err = out < 0 ? errno : copy_range(in, out, 0, size);
  if (out >= 0 && ::close(out) != 0 && err == 0) err = errno;
  if (err == 0) return copy;
  ::unlink(copy.c_str());
  errno = err;
  return {};
}

// A second name for the file `target`, of status `old`, beside it: a hard
// link, or where the file system has none, a copy with its mode (and its
// owner, where the user may give it). Empty, with errno telling why, when
// neither can be made.
fs::path kept_aside(const fs::path& target, const struct stat& old) {
  const fs::path folder = target.parent_path();
  const std::string base = target.filename().string();
  fs::path aside =
      fresh_name(folder, base, [&](const fs::path& path) { return ::link(target.c_str(), path.c_str()) == 0; });
  if (!aside.empty() || (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)) return aside;
  const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return {};
  aside = copied_aside(folder, base, in, old.st_size);
  const int err = errno;
  ::close(in);
  if (aside.empty()) {
    errno = err;
    return aside;
  }
  [[maybe_unused]] const int owner_kept = ::chown(aside.c_str(), old.st_uid, old.st_gid);
  if (::chmod(aside.c_str(), old.st_mode & 07777) == 0) return aside;
  const int chmod_err = errno;
  ::unlink(aside.c_str());
  errno = chmod_err;
  return {};
}

}  // namespace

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

std::int32_t Files::open(const std::string& name) {
  const fs::path target = write_target(name);
  const Found found = found_at(target);
  if (found == Found::refused) return 0;
  if (found == Found::device) {
    const std::int32_t unit = fio::open(name, fio::Status::Replace, fio::Action::Write);
    if (unit == 0) return 0;
    Held& h = files_.emplace_back();
    h.name = name;
    h.unit = unit;
    return unit;
  }
  // A file of several names is written in place, so that every name shows
  // the new content; so is a file a rename may not replace.
  struct stat st {};
  const bool existing = found == Found::file && ::stat(target.c_str(), &st) == 0;
  const bool by_rename = !existing || (st.st_nlink == 1 && replaceable(target, st));
  Held h;
  h.name = name;
  h.target = target;
  int err = 0;
  if (by_rename) {
    h.temp = fresh_file(target.parent_path(), target.filename().string(), 0666);
    if (h.temp.empty()) err = errno;
  }
  // So is a file in a folder the user may not write. A held file that
  // cannot be made beside the file for another reason (no room or no inode
  // left) is no reason to write over it: writing in place can fail
  // part-way, and it would fail for the same lack.
  if (h.temp.empty() && found == Found::file && (!by_rename || err == EACCES || err == EPERM)) {
    std::error_code ec;
    h.temp = fresh_file(fs::temp_directory_path(ec), target.filename().string(), 0600);
    if (h.temp.empty()) err = errno;
    h.in_place = true;
  }
  if (h.temp.empty()) {
    if (!cannot_be_had(err)) report_write_failure(fio::STDERR_UNIT, unable(name, err));
    return 0;
  }
  h.unit = fio::open(h.temp.string(), fio::Status::Replace, fio::Action::Write);
  if (h.unit == 0) {
    ::unlink(h.temp.c_str());
    return 0;
  }
  fio::known_as(h.unit, name);
  files_.push_back(std::move(h));
  return files_.back().unit;
}

// Opens the file to be written in place and makes sure of what can be
// made sure of, its old content untouched: a copy of that content is kept
// beside the held file, to be written back should the commit fail once it
// is given up; the file is cut to its own length, which gives up nothing
// but finds out whether it can be cut now (a copy-on-write file system
// needs room even for that); and the room for the new content is
// reserved, or where the file system reserves nothing, the part past the
// old end written, which it must find room for now. Empty, or the
// failure, with the file as it was.
std::string Files::prepare_in_place(Held& h) {
  struct stat held_st {};
  if (::stat(h.temp.c_str(), &held_st) != 0) return unable(h.name, errno);
  h.new_size = held_st.st_size;
  // A file the user may write but not read is written without a copy.
  int fd = ::open(h.target.c_str(), O_RDWR | O_CLOEXEC);
  const bool readable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = ::open(h.target.c_str(), O_WRONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return unable(h.name, err);
  }
  h.fd = fd;
  h.old_size = st.st_size;
  if (readable && h.old_size > 0) {
    h.earlier = copied_aside(h.temp.parent_path(), h.target.filename().string(), h.fd, h.old_size);
    if (h.earlier.empty())
      return unable(h.name, errno) + " (its earlier content could not be copied to " +
             h.temp.parent_path().string() + ")";
  }
  if (::ftruncate(h.fd, h.old_size) != 0) return unable(h.name, errno);
  if (h.new_size == 0) return {};
  if (::fallocate(h.fd, FALLOC_FL_KEEP_SIZE, 0, h.new_size) == 0) return {};
  if (errno != EOPNOTSUPP && errno != ENOSYS) return unable(h.name, errno);
  if (h.new_size <= h.old_size) return {};
  const int in = ::open(h.temp.c_str(), O_RDONLY | O_CLOEXEC);
  const int err = in < 0 ? errno : copy_range(in, h.fd, h.old_size, h.new_size);
  if (in >= 0) ::close(in);
  return err == 0 ? std::string() : unable(h.name, err);
}

// The held file takes the name of the file it replaces, which is kept
// aside until the commit is through. Empty, or the failure, with nothing
// renamed. The name holds a whole file at every moment, so that a run
// killed meanwhile leaves every output under its name.
std::string Files::put_in_place(Held& h) {
  // A file replaced keeps its permissions, and its owner where the user
  // may give it one.
  struct stat old {};
  const bool existed = ::stat(h.target.c_str(), &old) == 0;
  if (existed && S_ISREG(old.st_mode)) {
    [[maybe_unused]] const int owner_kept = ::chown(h.temp.c_str(), old.st_uid, old.st_gid);
    ::chmod(h.temp.c_str(), old.st_mode & 07777);
  }
  if (!existed) {
    if (::renameat2(AT_FDCWD, h.temp.c_str(), AT_FDCWD, h.target.c_str(), RENAME_NOREPLACE) == 0 ||
        ((errno == EINVAL || errno == ENOSYS) && ::rename(h.temp.c_str(), h.target.c_str()) == 0)) {
      h.placed = Held::Placed::created;
      return {};
    }
    // A file made there meanwhile is replaced as any other.
    if (errno != EEXIST) return unable(h.name, errno);
    if (::stat(h.target.c_str(), &old) != 0) return unable(h.name, errno);
  }
  if (exchange(h.temp, h.target)) {
    h.placed = Held::Placed::swapped;  // the held file's name now holds the replaced file
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS) return unable(h.name, errno);
  // Where the file system cannot swap two names (a network or user-space
  // file system), the replaced file takes a second name aside first, and
  // the held file then replaces it in one rename.
  h.aside = kept_aside(h.target, old);
  if (h.aside.empty()) return unable(h.name, errno);
  if (::rename(h.temp.c_str(), h.target.c_str()) != 0) {
    const int err = errno;
    ::unlink(h.aside.c_str());
    h.aside.clear();
    return unable(h.name, err);
  }
  h.placed = Held::Placed::set_aside;
  return {};
}

// The held content over the file, in the room made for it. What can still
// fail here (an input/output error, a file system that needed more room
// than it could reserve) is undone from the copy of the old content.
std::string Files::write_in_place(Held& h) {
  const int in = ::open(h.temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return unable(h.name, errno);
  h.written = true;  // from here on the old content is given up
  int err = copy_range(in, h.fd, 0, h.new_size);
  ::close(in);
  if (err == 0 && h.new_size < h.old_size && ::ftruncate(h.fd, h.new_size) != 0) err = errno;
  return err == 0 ? std::string() : unable(h.name, err);
}

// What the failure line says of a file written in place whose old content
// a commit given up could not write back, or cut back to its length.
std::string Files::not_written_back(const Held& h) {
  const std::string line = "; the earlier content of " + h.name + " could not be written back";
  if (!h.earlier.empty()) return line + ": it is kept in " + h.earlier.string();
  if (h.old_size == 0) return line + ": it was empty";
  if (!h.written) return line + ": it is the first " + std::to_string(h.old_size) + " bytes of the file";
  return line;
}

// Puts back what the commit did to the file, as far as it got. Empty, or
// what the failure line adds where a step fails: the name is then left as
// that step found it, and the file that keeps the old content is named
// and is removed by nothing.
std::string Files::undo(Held& h) {
  const Held::Placed placed = std::exchange(h.placed, Held::Placed::no);
  switch (placed) {
    case Held::Placed::swapped:
      if (exchange(h.temp, h.target)) return {};
      h.temp_kept = true;  // the held file's name is the replaced file's only one now
      return "; the earlier content of " + h.name + " could not be put back: it is kept in " + h.temp.string();
    case Held::Placed::created:
      if (::rename(h.target.c_str(), h.temp.c_str()) == 0) return {};
      return "; the new file " + h.name + " could not be taken back (there was no file of that name before)";
    case Held::Placed::set_aside: {
      // The replaced file takes its name back in one rename; the held
      // file, which had no other name, goes with it.
      const fs::path aside = std::exchange(h.aside, {});
      if (::rename(aside.c_str(), h.target.c_str()) == 0) return {};
      return "; the earlier content of " + h.name + " could not be put back: it is kept in " + aside.string();
    }
    case Held::Placed::no: break;
  }
  if (h.fd < 0) return {};
  if (!h.written) {
    // The room reserved is given back, the part written past the old end
    // cut off. A cut that fails where nothing was written past it only
    // leaves the room taken.
    struct stat st {};
    if (::ftruncate(h.fd, h.old_size) == 0 || (::fstat(h.fd, &st) == 0 && st.st_size == h.old_size)) return {};
    return not_written_back(h);
  }
  if (h.old_size > 0 && h.earlier.empty()) return not_written_back(h);
  // A unit that went on writing at the file appends to it, and so would
  // every write on the descriptor they share.
  if (const int flags = ::fcntl(h.fd, F_GETFL); flags >= 0 && (flags & O_APPEND) != 0)
    ::fcntl(h.fd, F_SETFL, flags & ~O_APPEND);
  const int in = h.old_size > 0 ? ::open(h.earlier.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  bool restored = h.old_size == 0 || (in >= 0 && copy_range(in, h.fd, 0, h.old_size) == 0);
  if (in >= 0) ::close(in);
  struct stat st {};
  if (restored && (::fstat(h.fd, &st) != 0 || st.st_size != h.old_size)) restored = ::ftruncate(h.fd, h.old_size) == 0;
  return restored ? std::string() : not_written_back(h);
}

void Files::close_fds() {
  for (Held& h : files_)
    if (h.fd >= 0) {
      ::close(h.fd);
      h.fd = -1;
    }
}

std::string Files::commit() {
  std::string failure;
  // What was written has been stored: a failure is reported by the file
  // layer, and no part of it replaces a file.
  for (Held& h : files_) {
    if (!fio::is_open(h.unit)) continue;
    fio::flush(h.unit);
    if (fio::has_failed(h.unit)) {
      failure = "Unable to write file " + h.name + ": its content could not be stored";
      break;
    }
  }
  // Room for every file written in place, then the renames, then the
  // writing in place, which gives up the old contents, and last the units
  // still open move to the files written in place.
  for (Held& h : files_)
    if (failure.empty() && h.in_place) failure = prepare_in_place(h);
  for (Held& h : files_)
    if (failure.empty() && !h.in_place && !h.temp.empty()) failure = put_in_place(h);
  for (Held& h : files_)
    if (failure.empty() && h.in_place) failure = write_in_place(h);
  for (Held& h : files_)
    if (failure.empty() && h.in_place && fio::is_open(h.unit)) {
      errno = 0;
      if (fio::continue_on(h.unit, h.fd, h.target.string()))
        h.continued = true;
      else
        failure = unable(h.name, errno != 0 ? errno : ENOMEM);
    }
  if (!failure.empty())
    for (auto it = files_.rbegin(); it != files_.rend(); ++it)
      if (const std::string left = undo(*it); !left.empty()) {
        failure += left;
        it->earlier.clear();  // the only copy of what the file held, if named, is not to be lost
      }
  close_fds();
  std::error_code ec;
  for (Held& h : files_)
    if (!h.earlier.empty()) {
      fs::remove(h.earlier, ec);
      h.earlier.clear();
    }
  if (!failure.empty()) return failure;
  for (const Held& h : files_) {
    // The replaced files, and the held copies of the files written in place.
    if (!h.temp.empty() && h.placed != Held::Placed::created) fs::remove(h.temp, ec);
    if (!h.aside.empty()) fs::remove(h.aside, ec);
  }
  files_.clear();
  return {};
}

bool Files::commit_reported() {
  const std::string failure = commit();
  if (failure.empty()) return true;
  discard();
  report_write_failure(fio::STDERR_UNIT, failure);
  return false;
}

bool Files::close_and_commit() {
  bool stored = true;
  for (Held& h : files_) stored = fio::close(h.unit) && stored;
  if (stored) return commit_reported();
  discard();
  return false;
}

void Files::discard() {
  close_fds();
  std::error_code ec;
  for (const Held& h : files_) {
    // A unit still open is closed with nothing more reported: what it
    // writes is not kept. One that went on at a file written in place is
    // closed there, the file left as the commit left it.
    const bool held_file = !h.temp.empty() && !h.temp_kept;
    fio::close(h.unit, held_file && !h.continued);
    if (held_file) fs::remove(h.temp, ec);
  }
  files_.clear();
}

void write_dump_set(const std::string& stem, const std::vector<DumpPart>& parts, const char* tag) {
  Files set;
  std::vector<std::int32_t> units;
  for (const DumpPart& part : parts) {
    const std::string name = stem + part.suffix;
    units.push_back(set.open(name));
    if (units.back() == 0) {
      write_msg_warning(tag, "Cannot open " + name + ": the dump is not written");
      return;
    }
  }
  for (std::size_t k = 0; k < parts.size(); ++k) parts[k].write(units[k]);
  set.close_and_commit();
}

}  // namespace held
