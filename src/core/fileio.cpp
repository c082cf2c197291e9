#include "core/fileio.hpp"

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

namespace fio {
namespace {

struct OpenFile {
  std::FILE* fp = nullptr;
  std::string name;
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
  std::lock_guard<std::mutex> g(table_lock);
  std::int32_t unit = next_unit--;
  table[unit] = OpenFile{fp, path};
  return unit;
}

void close(std::int32_t unit, bool remove) {
  if (std::FILE* s = standard_stream(unit)) {
    std::fflush(s);
    return;
  }
  OpenFile f;
  {
    std::lock_guard<std::mutex> g(table_lock);
    auto it = table.find(unit);
    if (it == table.end()) return;
    f = it->second;
    table.erase(it);
  }
  std::fclose(f.fp);
  if (remove) std::remove(f.name.c_str());
}

bool is_open(std::int32_t unit) { return stream_of(unit) != nullptr; }

std::string name_of(std::int32_t unit) {
  std::lock_guard<std::mutex> g(table_lock);
  auto it = table.find(unit);
  return it == table.end() ? std::string() : it->second.name;
}

void write(std::int32_t unit, std::string_view text) {
  if (std::FILE* fp = stream_of(unit)) std::fwrite(text.data(), 1, text.size(), fp);
}

void write_line(std::int32_t unit, std::string_view text) {
  std::FILE* fp = stream_of(unit);
  if (!fp) return;
  flockfile(fp);
  fwrite_unlocked(text.data(), 1, text.size(), fp);
  fputc_unlocked('\n', fp);
  funlockfile(fp);
}

void write_bytes(std::int32_t unit, const void* data, std::size_t n) {
  if (std::FILE* fp = stream_of(unit)) std::fwrite(data, 1, n, fp);
}

bool read_line(std::int32_t unit, std::string& line) {
  line.clear();
  std::FILE* fp = stream_of(unit);
  if (!fp) return false;
  if (unit == STDIN_UNIT) std::fflush(stdout);  // a pending question is shown before waiting
  flockfile(fp);
  bool ok = false;
  for (;;) {
    int c = getc_unlocked(fp);
    if (c == EOF) {
      // A last line without its line end still counts as a line.
      ok = !line.empty() && !std::ferror(fp);
      break;
    }
    if (c == '\n') {
      ok = true;
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  funlockfile(fp);
  if (ok && !line.empty() && line.back() == '\r') line.pop_back();
  return ok;
}

void flush(std::int32_t unit) {
  if (std::FILE* fp = stream_of(unit)) std::fflush(fp);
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
