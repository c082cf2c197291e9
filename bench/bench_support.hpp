// Shared by the benchmarks: data files are loaded through the record reader
// as a run would load them, with the log sent nowhere.
#pragma once

#include <string>

#include "core/fileio.hpp"
#include "core/records.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"

namespace benchsupport {

inline void silence_log() {
  if (UNITS_mp_LOG == 0 || UNITS_mp_LOG == fio::STDOUT_UNIT)
    UNITS_mp_LOG = fio::open("/dev/null", fio::Status::Unknown, fio::Action::Write);
}

// Reads one data file into the record table; false when the reader failed.
inline bool load_data_file(const std::string& path) {
  silence_log();
  SETTINGS_mp_ERROR_FLAG = false;
  CMDBUF.assign(path + "\n\n");
  IN_BUFFER = 1;
  UNITS_mp_DI = 0;
  INIT_RECORDS();
  INIT_COMMENTS();
  LOADREC();
  return !SETTINGS_mp_ERROR_FLAG;
}

}  // namespace benchsupport
