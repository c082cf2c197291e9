#include "core/fileio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/messages.hpp"
#include "core/pass_output.hpp"
#include "core/settings.hpp"

namespace fio {
namespace {

struct OpenFile {
  std::FILE* fp = nullptr;
  std::string name;
  std::string shown;    // the name failures are reported under, when not `name`
  bool failed = false;  // a write, flush or close failed; reported once
  const std::string& reported_name() const { return shown.empty() ? name : shown; }
};

// The table is only touched to open, close and look a unit up; the writes
// themselves go through the C stream, whose calls are thread-safe, and the
// callers serialise whole messages with the named file locks.
std::mutex table_lock;
std::map<std::int32_t, OpenFile> table;
std::int32_t next_unit = -10;

std::FILE* standard_stream(std::int32_t unit) {
  switch (unit) {
    case STDERR_UNIT: return stderr;
    case STDIN_UNIT: return stdin;
    case STDOUT_UNIT: return stdout;
    default: return nullptr;
  }
}

std::FILE* stream_of(std::int32_t unit) {
  if (std::FILE* s = standard_stream(unit)) return s;
  std::lock_guard<std::mutex> g(table_lock);
  auto it = table.find(unit);
  return it == table.end() ? nullptr : it->second.fp;
}

std::atomic<bool> stdout_failed{false};
std::atomic<bool> stderr_failed{false};

std::atomic<bool (*)()> read_stop{nullptr};
std::atomic<void (*)()> console_loss{nullptr};

bool stop_asked() {
  bool (*pending)() = read_stop.load();
  return pending != nullptr && pending();
}

// Someone reads standard output as it is written (the example script's
// tee, a pager, a remote shell): decided once, at the first line written.
// A file, the null device and a terminal (which the C library already
// flushes line by line) keep their buffering.
bool stdout_watched() {
  static const bool watched = [] {
    struct stat st {};
    return ::fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  }();
  return watched;
}

// A failure of standard output that tells the console has gone away: a pipe
// without reader, or a terminal hung up (a full device says ENOSPC).
bool console_gone(int err) {
  if (err == EPIPE) return true;
  struct stat st {};
  return err == EIO && ::fstat(STDOUT_FILENO, &st) == 0 && S_ISCHR(st.st_mode);
}

std::atomic<bool>* standard_failure(std::int32_t unit) {
  if (unit == STDOUT_UNIT) return &stdout_failed;
  if (unit == STDERR_UNIT) return &stderr_failed;
  return nullptr;
}

// The stream to write on, or null when the unit is unknown or has failed.
std::FILE* healthy_stream(std::int32_t unit) {
  if (std::FILE* s = standard_stream(unit)) {
    const std::atomic<bool>* f = standard_failure(unit);
    return f != nullptr && f->load() ? nullptr : s;
  }
  std::lock_guard<std::mutex> g(table_lock);
  auto it = table.find(unit);
  return it == table.end() || it->second.failed ? nullptr : it->second.fp;
}

std::string reason_of(int err) {
  return err != 0 ? std::generic_category().message(err) : std::string("input/output error");
}

// Marks the unit failed and reports it, the first time only. `name` is the
// name of a unit already taken out of the table (a failed close).
void fail(std::int32_t unit, int err, const std::string* closed_name = nullptr) {
  std::string name;
  if (closed_name != nullptr) {
    name = *closed_name;
  } else if (std::atomic<bool>* f = standard_failure(unit)) {
    if (f->exchange(true)) return;
    if (unit == STDOUT_UNIT && console_gone(err)) {
      if (void (*action)() = console_loss.load()) {
        fio::write_line(STDERR_UNIT, "Standard output has gone away (" + reason_of(err) +
                                         "): the run stops as on SIGTERM");
        action();
        return;
      }
    }
    name = unit == STDOUT_UNIT ? "standard output" : "standard error";
  } else {
    std::lock_guard<std::mutex> g(table_lock);
    auto it = table.find(unit);
    if (it == table.end() || it->second.failed) return;
    it->second.failed = true;
    name = it->second.reported_name();
  }
  // Standard error has nowhere left to report to.
  if (unit == STDERR_UNIT) return;
  report_write_failure(unit, "Unable to write file " + name + ": " + reason_of(err));
}

// After a write of `wanted` items of which `done` went through.
void check(std::int32_t unit, std::FILE* fp, std::size_t done, std::size_t wanted) {
  if (done == wanted && !std::ferror(fp)) return;
  fail(unit, errno);
}

// The file exists when this is called (created beforehand if need be), so
// only Replace truncates it.
const char* mode_of(Status status, Action action, Position position) {
  if (action == Action::Read) return "rb";
  if (position == Position::Append) return action == Action::Write ? "ab" : "a+b";
  if (status == Status::Replace) return action == Action::Write ? "wb" : "w+b";
  return "r+b";
}

}  // namespace

std::int32_t open(std::string_view name, Status status, Action action, Position position) {
  const std::string path(name);
  if (path.empty()) return 0;
  const bool there = exists(path);
  if (status == Status::Old && !there) return 0;
  if (status == Status::New && there) return 0;
  if (action == Action::Read && !there) return 0;
  if (!there && action != Action::Read) {
    // Create it first so that "r+" modes below find it.
    std::FILE* c = std::fopen(path.c_str(), "wb");
    if (!c) return 0;
    std::fclose(c);
  }
  std::FILE* fp = std::fopen(path.c_str(), mode_of(status, action, position));
  if (!fp) return 0;
  // The system opens a folder for reading, and its read fails: refused here
  // with its name, never taken for an empty file.
  struct stat st {};
  if (action == Action::Read && ::fstat(::fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(fp);
    write_log_line(path + " is a folder, not a file");
    return 0;
  }
  std::lock_guard<std::mutex> g(table_lock);
  std::int32_t unit = next_unit--;
  table[unit] = OpenFile{fp, path, {}};
  return unit;
}

bool close(std::int32_t unit, bool remove) {
  if (standard_stream(unit) != nullptr) {
    flush(unit);
    return !has_failed(unit);
  }
  OpenFile f;
  {
    std::lock_guard<std::mutex> g(table_lock);
    auto it = table.find(unit);
    if (it == table.end()) return true;
    f = it->second;
    table.erase(it);
  }
  errno = 0;
  const bool closed = std::fclose(f.fp) == 0;
  if (!closed && !f.failed && !remove) fail(unit, errno, &f.reported_name());
  if (remove) std::remove(f.name.c_str());
  return closed && !f.failed;
}

bool is_open(std::int32_t unit) { return stream_of(unit) != nullptr; }

void known_as(std::int32_t unit, std::string_view shown) {
  std::lock_guard<std::mutex> g(table_lock);
  if (auto it = table.find(unit); it != table.end()) it->second.shown = shown;
}

bool continue_on(std::int32_t unit, int fd, std::string_view path) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  std::FILE* fp = ::fdopen(own, "ab");
  if (!fp) {
    ::close(own);
    return false;
  }
  std::FILE* old = nullptr;
  {
    std::lock_guard<std::mutex> g(table_lock);
    auto it = table.find(unit);
    if (it == table.end()) {
      std::fclose(fp);
      return false;
    }
    old = std::exchange(it->second.fp, fp);
    it->second.name = path;
  }
  std::fclose(old);
  return true;
}

std::string name_of(std::int32_t unit) {
  std::lock_guard<std::mutex> g(table_lock);
  auto it = table.find(unit);
  return it == table.end() ? std::string() : it->second.name;
}

void write(std::int32_t unit, std::string_view text) {
  if (pass_output::keep_text(unit, text, false)) return;
  std::FILE* fp = healthy_stream(unit);
  if (!fp) return;
  check(unit, fp, std::fwrite(text.data(), 1, text.size(), fp), text.size());
}

void write_line(std::int32_t unit, std::string_view text) {
  if (pass_output::keep_text(unit, text, true)) return;
  std::FILE* fp = healthy_stream(unit);
  if (!fp) return;
  const bool flush_now = unit == STDOUT_UNIT && stdout_watched();
  flockfile(fp);
  std::size_t done = fwrite_unlocked(text.data(), 1, text.size(), fp);
  if (fputc_unlocked('\n', fp) != EOF) ++done;
  bool bad = ferror_unlocked(fp) != 0;
  int err = errno;
  if (flush_now && !bad && fflush_unlocked(fp) != 0) {
    bad = true;
    err = errno;
  }
  funlockfile(fp);
  if (done != text.size() + 1 || bad) fail(unit, err);
}

void write_bytes(std::int32_t unit, const void* data, std::size_t n) {
  std::FILE* fp = healthy_stream(unit);
  if (!fp) return;
  check(unit, fp, std::fwrite(data, 1, n, fp), n);
}

bool read_line(std::int32_t unit, std::string& line) {
  line.clear();
  std::FILE* fp = stream_of(unit);
  if (!fp) return false;
  if (unit == STDIN_UNIT) std::fflush(stdout);  // a pending question is shown before waiting
  // How often, in characters, a long line asks whether to stop.
  constexpr std::size_t stop_check_interval = std::size_t{1} << 16;
  enum class End { line, end_of_file, too_long, error, stopped };
  End end = End::line;
  int err = 0;
  flockfile(fp);
  for (;;) {
    if (line.size() % stop_check_interval == 0 && stop_asked()) {
      end = End::stopped;
      break;
    }
    const int c = getc_unlocked(fp);
    if (c == EOF) {
      if (!ferror_unlocked(fp)) {
        // A last line without its line end still counts as a line.
        end = line.empty() ? End::end_of_file : End::line;
        break;
      }
      err = errno;
      clearerr_unlocked(fp);
      // A signal broke a wait for input off: a stop signal ends the
      // reading, after any other the wait goes on.
      if (err == EINTR) {
        if (!stop_asked()) continue;
        end = End::stopped;
        break;
      }
      end = End::error;
      break;
    }
    if (c == '\n') break;
    // The line end may still come as a carriage return and a line feed.
    if (line.size() > max_line_length) {
      end = End::too_long;
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  funlockfile(fp);
  const auto file_name = [unit] { return unit == STDIN_UNIT ? std::string("standard input") : name_of(unit); };
  switch (end) {
    case End::line:
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    case End::end_of_file:
      return false;
    case End::stopped:
      // The signal's own line on the log tells why; the flags end the
      // reader and the start-up around it.
      line.clear();
      SETTINGS_mp_ERROR_FLAG = true;
      SETTINGS_mp_END_SIMUL = true;
      return false;
    case End::too_long:
      line.clear();
      line.shrink_to_fit();
      write_msg_and_stop("read_line", "Line longer than " + std::to_string(max_line_length) + " characters in file " +
                                          file_name() + ": not a text file, the reading stops");
      return false;
    case End::error:
      line.clear();
      write_msg_and_stop("read_line", "Unable to read file " + file_name() + ": " + reason_of(err));
      return false;
  }
  return false;
}

void set_read_stop(bool (*pending)()) { read_stop.store(pending); }

void set_console_loss(void (*action)()) { console_loss.store(action); }

void flush(std::int32_t unit) {
  if (unit == STDIN_UNIT) return;
  std::FILE* fp = healthy_stream(unit);
  if (!fp) return;
  if (std::fflush(fp) != 0) fail(unit, errno);
}

bool has_failed(std::int32_t unit) {
  if (const std::atomic<bool>* f = standard_failure(unit)) return f->load();
  std::lock_guard<std::mutex> g(table_lock);
  auto it = table.find(unit);
  return it != table.end() && it->second.failed;
}

bool exists(std::string_view path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(std::filesystem::path(std::string(path)), ec);
}

void remove_file(std::string_view path) {
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(std::string(path)), ec);
}

}  // namespace fio
