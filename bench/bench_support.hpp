// Shared by the benchmarks: data files are loaded through the record reader
// as a run would load them, with the log sent nowhere.
#pragma once

#include <ostream>
#include <string>

#include "core/fileio.hpp"
#include "core/records.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "network/branch.hpp"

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

// A chain of 400 kV buses N1..N`buses` with a chord every third bus, one
// branch in four a transformer, within the branch capacity; flat load-flow
// voltages (the network carries no power until equipment is added).
inline void write_meshed_network(std::ostream& f, int buses) {
  for (int i = 1; i <= buses; ++i) f << "BUS N" << i << " 400. ;\n";
  int branches = 0;
  const auto branch = [&](int a, int b) {
    if (b > buses || branches >= mxbra) return;
    ++branches;
    if (branches % 4 == 0)
      f << "TRFO T" << branches << " N" << a << " N" << b << " 0 0.3 12. 0. 100. 500. 0 0 0 0 0 1 ;\n";
    else
      f << "LINE L" << branches << " N" << a << " N" << b << " 1.6 16. 0.1 1500. 1 ;\n";
  };
  for (int i = 1; i < buses; ++i) {
    branch(i, i + 1);
    if (i % 3 == 1) branch(i, i + 7);
  }
  for (int i = 1; i <= buses; ++i) f << "LFRESV N" << i << " 1. 0. ;\n";
}

}  // namespace benchsupport
