/*
 * Points the program's log unit at a scratch file while a LogCapture lives, then restores the
 * saved unit and lowers the error and end flags when it is destroyed. load_records hands data
 * files to the record reader as a command text in the buffer.
 */
#include "support/log_capture.hpp"

#include "core/fileio.hpp"
#include "core/records.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"

namespace testsupport {

LogCapture::LogCapture() : dir_("log") {
  unit_ = fio::open((dir_.path() / "log.txt").string(), fio::Status::Replace, fio::Action::Write);
  saved_log_ = UNITS_mp_LOG;
  UNITS_mp_LOG = unit_;
  SETTINGS_mp_ERROR_FLAG = false;
  SETTINGS_mp_END_SIMUL = false;
  WARN_FLAG = 0;
}

LogCapture::~LogCapture() {
  UNITS_mp_LOG = saved_log_;
  fio::close(unit_);
  SETTINGS_mp_ERROR_FLAG = false;
  SETTINGS_mp_END_SIMUL = false;
}

std::string LogCapture::text() {
  // Flushing first makes text still buffered in the unit reach the file that is read back.
  fio::flush(unit_);
  return read_file(dir_.path() / "log.txt");
}

void load_records(LogCapture& log, const std::vector<std::string>& file_texts, bool interactive) {
  std::string answers;
  for (std::size_t i = 0; i < file_texts.size(); ++i) {
    auto p = log.dir().write("data" + std::to_string(i + 1) + ".dat", file_texts[i]);
    answers += p.string() + "\n";
  }
  answers += "\n";
  CMDBUF.assign(answers);
  IN_BUFFER = 1;
  UNITS_mp_DI = interactive ? 1 : 0;
  INIT_RECORDS();
  INIT_COMMENTS();
  LOADREC();
}

}  // namespace testsupport
