// Bad data named where it is: whole runs of the built program on the
// three-bus example with one thing wrong in its data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace fs = std::filesystem;
using testsupport::contains;
using testsupport::read_file;
using testsupport::run_hovrin;
using testsupport::ScratchDir;

namespace {

std::string example(const std::string& name) {
  return read_file(fs::path(TEST_DATA_DIR) / ".." / ".." / "examples" / "three_bus" / name);
}

const std::string short_run = "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.1 FAULT BUS A 0. 20.\n0.2 CLEAR BUS A\n0.5 STOP\n";

// The example's case (with `settings` as a second data file) run in a
// scratch folder with a trajectory and both traces; the log is the result's
// standard output.
testsupport::RunResult run_example(const ScratchDir& dir, const std::string& data, const std::string& settings = "") {
  dir.write("case.dat", data);
  dir.write("settings.dat", settings);
  dir.write("dist.txt", short_run);
  dir.write("obs.txt", example("obs.txt"));
  dir.write("cmd.txt", "case.dat\nsettings.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\nout.trace\ndisc.trace\n\n");
  return run_hovrin(dir.path(), "-t cmd.txt");
}

}  // namespace

// A setting whose value its use cannot take ends the start-up at the
// reading of the settings, with 255 and a line naming the setting, instead
// of a failure later in another unit's name or a run that ends 0 with NaN
// in its trace.
TEST(BadData, SettingOutsideItsRangeEndsTheStartUp) {
  struct Case {
    const char* settings;
    const char* keyword;
  };
  const Case cases[] = {
      {"$FIN_DIFFER 0 0 ;\n", "$FIN_DIFFER"},
      {"$FIN_DIFFER 1e-5 1e-320 ;\n", "$FIN_DIFFER"},
      {"$T_LOAD_REST 0 ;\n", "$T_LOAD_REST"},
      {"$S_BASE 0 ;\n", "$S_BASE"},
      {"$S_BASE -100. ;\n", "$S_BASE"},
      {"$SCHEME IN ;\n$NEWTON_TOLER 1e308 1e308 1e308 ;\n", "$NEWTON_TOLER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    ScratchDir dir("bad_data");
    const auto r = run_example(dir, example("case.dat"), c.settings);
    EXPECT_EQ(r.exit_code, 255) << r.out;
    EXPECT_TRUE(contains(r.out, "STOP CALL FROM Get Settings: \n\n" + std::string(c.keyword) + " record: ")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nError in reading settings.\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "**Simulation finished**")) << r.out;
  }
}
