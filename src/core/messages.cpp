/*
 * Sends every message, warning and stop through one path. The first line of the text is kept as
 * the last message, either by pass_output or in ERR_LOG under its lock. The flags for the
 * message's kind are raised, and only then is the text written under the lock of the chosen file,
 * so no two locks are ever held together. The extern "C" entry points take character lengths and a
 * line count; the C++ overloads pass one line and an optional unit.
 */
#include "core/messages.hpp"

#include <string>

#include "core/fileio.hpp"
#include "core/pass_output.hpp"
#include "core/ftypes.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"

std::mutex LOG_FILE_LOCK;
std::mutex OUT_FILE_LOCK;
std::mutex DISC_FILE_LOCK;
std::mutex ERR_LOG_LOCK;
std::mutex WARN_FLAG_LOCK;
std::mutex ERROR_FLAG_LOCK;

namespace {

enum class Kind { Info, Warning, Stop };

// The two heads differ only for a stop: "ERROR CALL FROM " is kept in the buffer, while "STOP CALL
// FROM " goes on the file.
std::string_view record_head(Kind k) {
  switch (k) {
    case Kind::Info: return "MESSAGE FROM ";
    case Kind::Warning: return "WARNING CALL FROM ";
    case Kind::Stop: return "ERROR CALL FROM ";
  }
  return {};
}

std::string_view file_head(Kind k) {
  switch (k) {
    case Kind::Info: return "MESSAGE FROM ";
    case Kind::Warning: return "WARNING CALL FROM ";
    case Kind::Stop: return "STOP CALL FROM ";
  }
  return {};
}

// The kept text is the head, the trimmed tag, a blank and the trimmed first line. When pass_output
// takes it, ERR_LOG is left unchanged.
void keep_last_message(Kind k, std::string_view name, std::string_view first_line) {
  std::string text;
  text.reserve(1024);
  text.append(record_head(k)).append(rtrim(name)).append(" ").append(rtrim(first_line));
  if (pass_output::keep_last_message(text)) return;
  std::lock_guard<std::mutex> g(ERR_LOG_LOCK);
  ERR_LOG.assign(text);
}

// A warning sets only WARN_FLAG. A stop sets both the error flag and the end flag, each in its own
// locked scope.
void raise_flags(Kind k) {
  if (k == Kind::Warning) {
    std::lock_guard<std::mutex> g(WARN_FLAG_LOCK);
    WARN_FLAG = 1;
  } else if (k == Kind::Stop) {
    {
      std::lock_guard<std::mutex> g(ERROR_FLAG_LOCK);
      SETTINGS_mp_ERROR_FLAG = true;
    }
    std::lock_guard<std::mutex> g(ERROR_FLAG_LOCK);
    SETTINGS_mp_END_SIMUL = true;
  }
}

struct Target {
  std::int32_t unit;
  std::mutex* lock;
};

// Only the discrete and continuous trace units are honoured. A null pointer or any other unit goes
// to the log, and each target comes with its own lock.
Target choose_file(const std::int32_t* unit) {
  if (unit) {
    if (*unit == UNITS_mp_DISC) return {UNITS_mp_DISC, &DISC_FILE_LOCK};
    if (*unit == UNITS_mp_OUT) return {UNITS_mp_OUT, &OUT_FILE_LOCK};
  }
  return {UNITS_mp_LOG, &LOG_FILE_LOCK};
}

// `lines` holds `nlines` lines of `line_len` characters each.
void emit(Kind k, std::string_view name, const char* lines, std::size_t line_len, std::int32_t nlines,
          const std::int32_t* unit) {
  // With nlines of 0 the first line is empty, yet it is still kept and the flags are still raised.
  std::string_view first(lines, nlines >= 1 ? line_len : 0);
  keep_last_message(k, name, first);
  raise_flags(k);
  const Target t = choose_file(unit);
  std::lock_guard<std::mutex> g(*t.lock);
  if (!is_blank(name)) {
    std::string head(file_head(k));
    head.append(rtrim(name)).append(": ");
    fio::write_line(t.unit, head);
    fio::write_line(t.unit, rtrim(first));
  } else {
    for (std::int32_t i = 0; i < nlines; ++i) fio::write_line(t.unit, rtrim(std::string_view(lines + i * line_len, line_len)));
  }
}

}  // namespace

extern "C" void write_msg(const char* name, const char* msg, const std::int32_t* unit, const std::int32_t* nlines,
                          std::size_t name_len, std::size_t msg_len) {
  // A null nlines counts as one line.
  emit(Kind::Info, std::string_view(name, name_len), msg, msg_len, nlines ? *nlines : 1, unit);
}

extern "C" void write_msg_warning(const char* name, const char* msg, const std::int32_t* unit,
                                  std::size_t name_len, std::size_t msg_len) {
  emit(Kind::Warning, std::string_view(name, name_len), msg, msg_len, 1, unit);
}

extern "C" void write_msg_and_stop(const char* name, const char* msg, const std::int32_t* unit,
                                   std::size_t name_len, std::size_t msg_len) {
  emit(Kind::Stop, std::string_view(name, name_len), msg, msg_len, 1, unit);
}

void write_msg(std::string_view name, std::string_view msg, std::optional<std::int32_t> unit) {
  emit(Kind::Info, name, msg.data(), msg.size(), 1, unit ? &*unit : nullptr);
}

void write_msg_warning(std::string_view name, std::string_view msg, std::optional<std::int32_t> unit) {
  emit(Kind::Warning, name, msg.data(), msg.size(), 1, unit ? &*unit : nullptr);
}

void write_msg_and_stop(std::string_view name, std::string_view msg, std::optional<std::int32_t> unit) {
  emit(Kind::Stop, name, msg.data(), msg.size(), 1, unit ? &*unit : nullptr);
}

void keep_error_reason(std::string_view name, std::string_view reason) {
  keep_last_message(Kind::Stop, name, reason);
}

void write_msg_and_stop_detail(std::string_view name, std::string_view detail) {
  // The stop with an empty text keeps a head-only message. The keep_error_reason call after it
  // replaces that message with the detail.
  write_msg_and_stop(name, "");
  write_log_line(detail);
  keep_error_reason(name, detail);
}

void stop_on_log_line(std::string_view name, std::string_view line) {
  write_log_line(line);
  keep_error_reason(name, line);
  raise_flags(Kind::Stop);
}

void report_write_failure(std::int32_t unit, std::string_view line) {
  keep_last_message(Kind::Stop, "file_output", line);
  raise_flags(Kind::Stop);
  // No file lock is taken: the failing write may be made under one.
  const bool log_lost = unit == UNITS_mp_LOG || !fio::is_open(UNITS_mp_LOG) || fio::has_failed(UNITS_mp_LOG);
  const std::int32_t to = log_lost ? fio::STDERR_UNIT : UNITS_mp_LOG;
  fio::write_line(to, line);
  fio::flush(to);
}

void write_log_line(std::string_view line) {
  std::lock_guard<std::mutex> g(LOG_FILE_LOCK);
  fio::write_line(UNITS_mp_LOG, line);
}
