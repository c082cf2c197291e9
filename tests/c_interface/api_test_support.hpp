// Runs of the simulator through its programming interface, inside the test
// process: a scratch working folder, the case files, and the process state
// of a fresh host before each test.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <string>

#include "core/settings.hpp"
#include "kalmir.h"
#include "support/test_support.hpp"

namespace apitest {

namespace fs = std::filesystem;

inline std::string data_file(const std::string& name) {
  return testsupport::read_file(fs::path(TEST_DATA_DIR) / name);
}

// Answers of a whole start: data file, no dump, the disturbances, a
// trajectory with its observables, no traces, no curves.
inline const char* const full_start = "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\n\n\n\n";

class EmbeddedCase : public testing::Test {
 protected:
  void SetUp() override {
    // A host that has run nothing yet.
    SIM_RUNNING = 0;
    BACKUP_REQ = 0;
    BACKUP_DONE = 0;
    OBS_FILE_OPEN = 0;
    SETTINGS_mp_ERROR_FLAG = false;
    SETTINGS_mp_END_SIMUL = false;
    set_pause_time(DBL_MAX);
    saved_ = fs::current_path();
    fs::current_path(dir_.path());
    write_case(data_file("api_case.dat"), "0.2 STOP\n");
    dir_.write("obs.txt", "BUS *\nSYNC *\n");
  }
  void TearDown() override {
    set_pause_time(DBL_MAX);
    BACKUP_REQ = 0;
    BACKUP_DONE = 0;
    fs::current_path(saved_);
  }

  void write_case(const std::string& data, const std::string& dist) {
    dir_.write("case.dat", data);
    dir_.write("dist.txt", dist);
  }
  int run(const char* answers = full_start) { return kalmir(answers, "run.log"); }
  std::string log() const { return testsupport::read_file(dir_ / "run.log"); }
  std::string last_message() const {
    char buf[1025];
    get_last_err_log(buf);
    return buf;
  }

  testsupport::ScratchDir dir_{"api"};
  fs::path saved_;
};

}  // namespace apitest
