// File units: the program names every open file by an integer unit, as the
// module data and the message routines (and model libraries) pass them around.
// Units 0, 5 and 6 are standard error, input and output; files opened later
// get free negative numbers, so no unit a caller might invent by hand can
// collide with one in use.
//
// Every write, flush and close is checked. The first failure on a unit
// (a full disk, a file-size limit, an I/O error) is reported once through
// report_write_failure (messages.hpp), which names the file and the
// system's reason and raises the error flag; later writes to that unit are
// dropped. Results that could not be stored never end as a success.
// Standard output is the console of the console program: a console gone
// away (its pipe's reader ended, its terminal hung up) is handed to the
// action set by set_console_loss instead, when one is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fio {

constexpr std::int32_t STDERR_UNIT = 0;
constexpr std::int32_t STDIN_UNIT = 5;
constexpr std::int32_t STDOUT_UNIT = 6;

enum class Status {
  Old,      // the file must exist
  New,      // the file must not exist
  Replace,  // created, or truncated when it exists
  Unknown   // opened when it exists, created otherwise
};

enum class Position { Rewind, Append };

enum class Action { Read, Write, ReadWrite };

// Opens `name` on a free unit. Returns the unit, or 0 when the open failed.
// Action::Read needs an existing file whatever the status; a folder is no
// file to read: it is refused with a line on the log naming it.
std::int32_t open(std::string_view name, Status status, Action action,
                  Position position = Position::Rewind);

// Closes the unit; with `remove` the file is deleted after closing. Closing
// a standard unit only flushes it; closing an unknown unit does nothing.
// False when a write, flush or close of the unit has failed.
bool close(std::int32_t unit, bool remove = false);

bool is_open(std::int32_t unit);

// Failures of the unit are reported under `shown` from now on, not under
// the name it was opened with: an output written to a held file is known
// by its own name.
void known_as(std::int32_t unit, std::string_view shown);

// The unit goes on writing at the end of `path`, open on `fd` (which stays
// the caller's), that holds a copy of what it wrote so far (an output held
// elsewhere and now written in place); its own file is closed. False, the
// unit left as it was, when that cannot be done.
bool continue_on(std::int32_t unit, int fd, std::string_view path);

// Name the unit was opened with ("" for a standard or unknown unit).
std::string name_of(std::int32_t unit);

// Writes one whole line (the text and a line end). A line on standard
// output reaches a pipe or socket at once (someone watches the run through
// it); to a file it stays buffered.
void write_line(std::int32_t unit, std::string_view text = {});

// Written by a member of a parallel job of the decomposed engine, a line
// or text is kept and reaches its file when the job is over, in the order
// of the job's items (core/pass_output).
//
// Writes text without ending the line; the next write continues it.
void write(std::int32_t unit, std::string_view text);

// Writes raw bytes (unformatted files).
void write_bytes(std::int32_t unit, const void* data, std::size_t n);

// The longest line read_line takes, far above any record a person or a
// program writes: past it the input is no text file (an endless stream, a
// device) and would exhaust the memory.
constexpr std::size_t max_line_length = std::size_t{64} << 20;

// Reads the next line whole, of any length up to max_line_length, without
// its line end; a carriage return before the line feed is not part of the
// line; a last line without its line end counts as a line. False at end of
// file, and also, with the error flag raised, on a read error or a longer
// line (each reported as a stop message naming the file, with the system's
// reason for a read error) and when a stop was asked for (set_read_stop:
// nothing written, the signal's own line tells why).
bool read_line(std::int32_t unit, std::string& line);

// `pending` is asked before every line and now and then within a long one;
// while it answers true every read_line gives up, so that a stop signal ends
// a reader whatever its input holds (an endless stream, a device). Null:
// reading never stops early. Called on the reading thread.
void set_read_stop(bool (*pending)());

// `action` is called, once, on the first write to standard output that
// fails because the console has gone away (a pipe without reader, a
// terminal hung up): that failure is then no error of the run, the output
// is dropped from then on and one line on standard error tells it. Null:
// such a failure is reported as any other failed write.
void set_console_loss(void (*action)());

void flush(std::int32_t unit);

// A write, flush or close of the unit has failed.
bool has_failed(std::int32_t unit);

bool exists(std::string_view path);

// Deletes the file when it exists.
void remove_file(std::string_view path);

}  // namespace fio
