// The three message routines and the named locks of the shared files.
//
// A message is two lines on its file: a head ("MESSAGE FROM ", "WARNING CALL
// FROM " or "STOP CALL FROM ") with the caller's tag and ": ", then the text.
// Each shared file and flag has one lock, taken under the same name by every
// writer that may run while other threads run. No lock is held while another
// is taken, so the routines may be called from any thread, but not by code
// that already holds a file lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

extern std::mutex LOG_FILE_LOCK;    // writes to the log
extern std::mutex OUT_FILE_LOCK;    // writes to the continuous trace
extern std::mutex DISC_FILE_LOCK;   // writes to the discrete trace
extern std::mutex ERR_LOG_LOCK;     // the last-message buffer
extern std::mutex WARN_FLAG_LOCK;   // the warning flag
extern std::mutex ERROR_FLAG_LOCK;  // the error and end flags, inside write_msg_and_stop

// Entry points for model libraries: arguments by reference, optional ones as
// null pointers, character lengths after the other arguments. `msg` of
// write_msg holds `nlines` lines of `msg_len` characters each.
extern "C" {
void write_msg(const char* name, const char* msg, const std::int32_t* unit, const std::int32_t* nlines,
               std::size_t name_len, std::size_t msg_len);
void write_msg_warning(const char* name, const char* msg, const std::int32_t* unit, std::size_t name_len,
                       std::size_t msg_len);
void write_msg_and_stop(const char* name, const char* msg, const std::int32_t* unit, std::size_t name_len,
                        std::size_t msg_len);
}

// The same for the program's own code. Without a unit the message goes to the
// log; a unit equal to the discrete or continuous trace's goes there; any
// other unit to the log.
void write_msg(std::string_view name, std::string_view msg, std::optional<std::int32_t> unit = {});
void write_msg_warning(std::string_view name, std::string_view msg, std::optional<std::int32_t> unit = {});
// Writes the message, keeps it as the last message, raises the error and end
// flags and returns: the caller returns at once and the flags end the step.
void write_msg_and_stop(std::string_view name, std::string_view msg, std::optional<std::int32_t> unit = {});

// Keeps "ERROR CALL FROM " with the tag and `reason` as the last message and
// writes nothing: for a failure whose lines its caller writes itself (a stop
// message with an empty text and its detail line after it, a start-up ended
// on a line of its own), so that an embedding program reads the reason, not
// only the head, from get_last_err_log.
void keep_error_reason(std::string_view name, std::string_view reason);

// The stop message of a failure told on a line of its own: the message with
// an empty text, then `detail` on the log, kept as the reason.
void write_msg_and_stop_detail(std::string_view name, std::string_view detail);

// A failure told only by `line` on the log, without a message head: the line
// kept as the reason, the error and end flags raised.
void stop_on_log_line(std::string_view name, std::string_view line);

// The file layer's report of the first failed write, flush or close of a
// unit: keeps `line` as the last message, raises the error and end flags
// and writes the line on the log, or on standard error when the failing
// unit is the log itself (or the log failed before).
void report_write_failure(std::int32_t unit, std::string_view line);

// Writes one line on the log under its lock, for code that may run in parallel.
void write_log_line(std::string_view line);
