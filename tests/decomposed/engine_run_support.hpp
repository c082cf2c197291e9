// Runs of the decomposed engine in-process: a case built through the
// start-up chain (the test model library loaded), its disturbance file
// read, the continuous and discrete traces in files, and SIMUL_DECOMPOSED
// called as the main routine calls it, with a pause time when the test
// wants to step in between.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/fileio.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "decomposed/simul_decomp.hpp"
#include "decomposed_test_support.hpp"
#include "events/disturb.hpp"
#include "events/gnuplot.hpp"

namespace dectest {

class EngineRun {
 public:
  explicit EngineRun(const std::string& records) {
    build_library_case(log_, records, lib_);
    if (::testing::Test::HasFatalFailure()) return;
    saved_out_ = UNITS_mp_OUT;
    saved_disc_ = UNITS_mp_DISC;
    UNITS_mp_OUT = fio::open((log_.dir() / "out.trace").string(), fio::Status::Replace, fio::Action::Write);
    UNITS_mp_DISC = fio::open((log_.dir() / "disc.trace").string(), fio::Status::Replace, fio::Action::Write);
    SETTINGS_mp_DISP_CONT = SETTINGS_mp_DISP_DISC = 1;
    OBS_FILE_OPEN = 0;
    NBCURVE = 0;
    PARALLEL_ON = 0;
    PAR_SUBNETS = 0;
  }
  ~EngineRun() {
    if (SIM_RUNNING && !ADXCOMP.empty()) release_working_data();
    SIM_RUNNING = 0;
    PAUSE_TIME = std::numeric_limits<double>::max();
    fio::close(UNITS_mp_OUT);
    fio::close(UNITS_mp_DISC);
    UNITS_mp_OUT = saved_out_;
    UNITS_mp_DISC = saved_disc_;
    SETTINGS_mp_DISP_CONT = SETTINGS_mp_DISP_DISC = 0;
    SETTINGS_mp_END_SIMUL = false;
    SETTINGS_mp_ERROR_FLAG = false;
    set_default_settings();
  }

  // Reads the disturbances and runs until the end or the pause time.
  std::int32_t start(const std::string& dist, double pause = std::numeric_limits<double>::max()) {
    const auto file = log_.dir().write("dist.txt", dist);
    UNITS_mp_DIST = fio::open(file.string(), fio::Status::Old, fio::Action::Read);
    DISTURB_MOD_mp_GET_DISTURB();
    EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
    SIM_RUNNING = 0;
    return resume(pause);
  }
  std::int32_t resume(double pause = std::numeric_limits<double>::max()) {
    PAUSE_TIME = pause;
    std::int32_t status = 0;
    SIMUL_DECOMPOSED(status);
    return status;
  }

  std::string trace() { return read("out.trace", UNITS_mp_OUT); }
  std::string disc() { return read("disc.trace", UNITS_mp_DISC); }
  std::string log() { return log_.text(); }

 private:
  std::string read(const char* name, std::int32_t unit) {
    fio::flush(unit);
    return testsupport::read_file(log_.dir() / name);
  }

  testsupport::LogCapture log_;
  inttest::EchoLibrary lib_;
  std::int32_t saved_out_ = 0, saved_disc_ = 0;
};

}  // namespace dectest
