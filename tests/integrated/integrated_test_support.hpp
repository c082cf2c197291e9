// Building a case for the integrated engine in-process: records through the
// whole start-up chain and the sparse analysis, and an engine sized and laid
// out on it. Tests derive from comptest::EquipmentTest, which leaves no
// equipment behind for the tests that follow.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "components/component_test_support.hpp"
#include "components/modeling.hpp"
#include "components/sync.hpp"
#include "components/udim.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "integrated/integrated_engine.hpp"
#include "network/frequency.hpp"
#include "network/net_jacob.hpp"
#include "network/voltage.hpp"
#include "support/log_capture.hpp"
#include "support/test_support.hpp"

namespace inttest {

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

inline std::string data_file(const std::string& name) {
  return testsupport::read_file(std::string(TEST_DATA_DIR) + "/" + name);
}

// The start-up chain of the program, then the analysis of the sparse
// structures; fails the test at the first raised error flag.
inline void build_case(testsupport::LogCapture& log, const std::string& records) {
  comptest::start_up(log, records);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  ASSERT_TRUE(analyse_sparse_structures()) << log.text();
}

// The fixture: five buses, machine G1 at the third with its exciter and
// governor, injector LD at L (see the data file).
inline std::string five_bus() { return data_file("five_bus_int.dat"); }

// The fixture with a two-port HV1 from M to B: the echo model of the test
// library, whose residuals are its terminal data (11 states, the extremity's
// x current at state 6).
inline std::string five_bus_with_link() {
  return five_bus() + "TWOP ECHO HV1 M B A 0. 0. 50. 10. 0. 0. -50. -10. ;\n";
}

// The test library, loaded while the object lives: the records must be
// loaded and the settings read before (a $BASE_MDL would take its slot).
class EchoLibrary {
 public:
  EchoLibrary() : lib_((dir_ / "echo_models.so").string()) {
    std::filesystem::copy_file(TEST_MODEL_LIB1, lib_, std::filesystem::copy_options::overwrite_existing);
  }
  ~EchoLibrary() {
    testsupport::LogCapture quiet;
    if (loaded_) MODELING_mp_UNLOAD_MDL(lib_);
    NBMDL = 1;
  }
  void load() {
    MODELING_mp_LOAD_MDL(lib_);
    loaded_ = true;
  }

 private:
  testsupport::ScratchDir dir_{"echo_models"};
  std::string lib_;
  bool loaded_ = false;
};

// The case of `records`, with the test library when it holds a two-port.
inline void build_case(testsupport::LogCapture& log, const std::string& records, EchoLibrary& echo) {
  if (records.find("TWOP ECHO") != std::string::npos) {
    nettest::read_case(log, {records}, nettest::Upto::network);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    echo.load();
  }
  build_case(log, records);
}

// An engine on the built case as the run starts: states from the histories,
// voltages accepted, island speeds nominal, time 0.
inline void start_engine(integrated::Engine& e) {
  integrated::allocate(e);
  integrated::SIMUL_INTEGRATED_ip_ASSOCIATE_JACOBIAN_POINTERS(e);
  integrated::load_accepted_states(e);
  for (std::int32_t b = 1; b <= NBBUS; ++b) {
    VOLTAGE_mp_VX_H[b] = VOLTAGE_mp_VX[b];
    VOLTAGE_mp_VY_H[b] = VOLTAGE_mp_VY[b];
  }
  set_omegacoi(1.0);
  SIMTIME_mp_T_H[1] = SIMTIME_mp_T_H[2] = SIMTIME_mp_T_H[3] = 0.0;
  e.H_PREV = TSTEP = hbar;
}

// A case built from records with its engine at the start of the run, and
// what must live as long as it.
struct StartedCase {
  testsupport::LogCapture log;
  EchoLibrary echo;
  integrated::Engine e;
};

inline void start_case(StartedCase& c, const std::string& records) {
  ASSERT_NO_FATAL_FAILURE(build_case(c.log, records, c.echo));
  start_engine(c.e);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << c.log.text();
}

}  // namespace inttest
