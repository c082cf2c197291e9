/*
 * Helpers for the network readers: field extraction, stop-on-failure reporting and count lines.
 * FieldReader parses numeric fields; on a bad field it stops under the reader's tag with its head
 * and the offending text, then returns false so the reader returns at once.
 */
#include "network/reader_support.hpp"

#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/listdirected.hpp"
#include "core/messages.hpp"
#include "core/records.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"

namespace netread {

std::string field20(std::int32_t c, std::int32_t k) { return std::string(record_field(c, k)); }

std::string trimmed(std::int32_t c, std::int32_t k) { return std::string(rtrim(record_field(c, k))); }

void fail(std::string_view tag, std::string_view line) {
  write_msg_and_stop_detail(tag, line);
}

std::string more_than(std::int32_t limit, std::string_view rest) {
  return "more than " + ff::I(limit, 5) + std::string(rest);
}

void count_line(std::string_view text, bool to_dump) {
  // The log line depends only on UNITS_mp_DI. The dump line also needs DISP_INIT, so a reader can
  // keep a line off the dump with to_dump false.
  if (UNITS_mp_DI) fio::write_line(UNITS_mp_LOG, text);
  if (to_dump && DISP_INIT) fio::write_line(UNITS_mp_INIT, text);
}

namespace {

void bad_field(const FieldReader& r, std::int32_t k) {
  // The message shows the field number and its trimmed text, for example "LINE name : field 3 is
  // not a valid number: abc".
  fail(r.tag, r.head + " : field " + ff::I(k, 0) + " is not a valid number: " + trimmed(r.c, k));
}

}  // namespace

bool FieldReader::real(std::int32_t k, double& v) const {
  // A status of 0 from read_number means success; any other status stops the start-up.
  if (ld::read_number(record_field(c, k), v) == 0) return true;
  bad_field(*this, k);
  return false;
}

bool FieldReader::breaker(std::int32_t k, std::int32_t& v) const {
  std::int32_t raw = 0;
  if (ld::read_int(record_field(c, k), raw) != 0) {
    bad_field(*this, k);
    return false;
  }
  // Normalises the integer: 2 or -1 read as closed (1), and only 0 as open.
  v = raw != 0 ? 1 : 0;
  return true;
}

}  // namespace netread
