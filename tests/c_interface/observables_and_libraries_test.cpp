// Observables and model libraries chosen through the interface.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "c_interface/api_test_support.hpp"
#include "cases/case_run.hpp"
#include "components/modeling.hpp"
#include "events/observ.hpp"
#include "support/log_capture.hpp"

namespace {

using apitest::EmbeddedCase;

// The case in the decomposed scheme on one thread; the pause tests here need it, since the
// integrated scheme ignores the pause time.
std::string decomposed() { return "$SCHEME DE ;\n$NB_THREADS 1 ;\n" + apitest::data_file("api_case.dat"); }

class Observables : public EmbeddedCase {};

TEST_F(Observables, ChosenAtAPauseRecordFromThere) {
  write_case(decomposed(), "1.0 STOP\n");
  set_pause_time(0.5);
  // 112 is the code of a run that stopped at its pause time; 0 is a run that reached its end.
  ASSERT_EQ(run(), 112) << log();
  // A new selection goes initObserv, addObserv for each line, then finalObserv; an unknown bus
  // returns 1 with a warning but keeps the lines already added.
  EXPECT_EQ(initObserv("late.bin"), 0);
  EXPECT_EQ(addObserv("BUS *"), 0);
  EXPECT_EQ(addObserv("SYNC G1"), 0);
  EXPECT_EQ(addObserv("BUS NOWHERE"), 1);
  EXPECT_EQ(last_message(), "WARNING CALL FROM add_observ Unknown bus: NOWHERE             ; observables skipped");
  EXPECT_EQ(finalObserv(), 0);
  EXPECT_EQ(addObserv("BUS A"), 1);
  EXPECT_EQ(last_message(), "WARNING CALL FROM add_observ You tried to add an observable after finalization.");
  // The largest double as pause time lets the resumed run go on to its STOP at 1.0.
  set_pause_time(get_huge_double());
  ASSERT_EQ(continue_simul(), 0) << log();

  // The run's own trajectory is whole up to the pause, the new one from it on.
  const casetest::Trajectory first = casetest::read_trajectory("traj.bin");
  const casetest::Trajectory late = casetest::read_trajectory("late.bin");
  ASSERT_FALSE(first.rows.empty());
  ASSERT_FALSE(late.rows.empty());
  EXPECT_EQ(first.rows.front()[0], 0.0);
  EXPECT_EQ(first.rows.back()[0], 0.5);
  // The new file starts at the first step after the pause, inside (0.5, 0.6).
  EXPECT_GT(late.rows.front()[0], 0.5);
  EXPECT_LT(late.rows.front()[0], 0.6);
  EXPECT_NEAR(late.rows.back()[0], 1.0, 1e-12);
  // "BUS *" gives all four buses of the case and "SYNC G1" one machine; the refused line adds
  // nothing.
  EXPECT_EQ(late.header.buses.size(), 4u);
  EXPECT_EQ(late.header.machines.size(), 1u);
}

// At a pause, a file the run reads or writes is refused as the start-up
// refuses it, and the run goes on recording into its own trajectory, which
// ends whole.
TEST_F(Observables, AtAPauseNoFileOfTheRunIsTaken) {
  write_case(decomposed(), "1.0 STOP\n");
  set_pause_time(0.5);
  ASSERT_EQ(run(), 112) << log();
  const std::string data = testsupport::read_file("case.dat");
  struct Case {
    const char* file;
    const char* role;
  };
  for (const Case& c : {Case{"traj.bin", "system trajectory"}, Case{"./traj.bin", "system trajectory"},
                        Case{"run.log", "log"}, Case{"case.dat", "data file"}, Case{"dist.txt", "disturbance file"},
                        Case{"obs.txt", "observables file"}}) {
    // Each file of the run returns -1; "./traj.bin" is refused too, so the name is not matched as
    // text alone.
    EXPECT_EQ(initObserv(c.file), -1) << c.file;
    EXPECT_EQ(last_message(), std::string("WARNING CALL FROM initObserv File ") + c.file + " is already the " + c.role +
                                  " of this run: give another name");
  }
  // The refused data file is left byte for byte as it was.
  EXPECT_EQ(testsupport::read_file("case.dat"), data);
  set_pause_time(get_huge_double());
  ASSERT_EQ(continue_simul(), 0) << log();
  // With no new selection taking over, the run's own trajectory goes on to 1.0.
  const casetest::Trajectory t = casetest::read_trajectory("traj.bin");
  ASSERT_FALSE(t.rows.empty());
  EXPECT_EQ(t.rows.front()[0], 0.0);
  EXPECT_NEAR(t.rows.back()[0], 1.0, 1e-12);
  EXPECT_EQ(t.header.buses.size(), 4u);
}

// A trajectory asked for at a pause whose lines select nothing is not made
// (an existing file of that name stays as it is): finalObserv says so, and
// the run goes on to its end without it, its own trajectory whole up to the
// pause.
TEST_F(Observables, AtAPauseASelectionOfNothingMakesNoFile) {
  write_case(decomposed(), "1.0 STOP\n");
  dir_.write("late.bin", "kept\n");
  set_pause_time(0.5);
  ASSERT_EQ(run(), 112) << log();
  EXPECT_EQ(initObserv("late.bin"), 0);
  EXPECT_EQ(addObserv("BUS NOWHERE"), 1);
  // finalObserv returns 1 here because the only line given selected nothing.
  EXPECT_EQ(finalObserv(), 1);
  EXPECT_EQ(last_message(),
            "WARNING CALL FROM observ_fin You need to initialize and add at least one observable before calling "
            "observ_fin.");
  EXPECT_EQ(testsupport::read_file("late.bin"), "kept\n");
  set_pause_time(get_huge_double());
  ASSERT_EQ(continue_simul(), 0) << log();
  EXPECT_EQ(testsupport::read_file("late.bin"), "kept\n");
  const casetest::Trajectory t = casetest::read_trajectory("traj.bin");
  ASSERT_FALSE(t.rows.empty());
  EXPECT_EQ(t.rows.back()[0], 0.5);
}

TEST_F(Observables, OutOfOrderCalls) {
  testsupport::LogCapture quiet;
  // Status 0 puts the observables back in the state before any initObserv, so finalObserv comes
  // out of order; it still returns 0, with the warning.
  OBS_STATUS = 0;
  EXPECT_EQ(finalObserv(), 0);
  EXPECT_EQ(last_message(),
            "WARNING CALL FROM observ_fin You need to initialize and add at least one observable before calling "
            "observ_fin.");
  // A file in a folder that does not exist cannot be opened: the call returns 1.
  EXPECT_EQ(initObserv((dir_ / "no_such_folder" / "x.bin").c_str()), 1);
  SETTINGS_mp_ERROR_FLAG = false;
}

// Library slots: a test leaves them as it found them.
class Libraries : public EmbeddedCase {
 protected:
  // Unloads each slot up to NBMDL that still holds a name, then leaves one slot, the count SetUp
  // finds.
  void TearDown() override {
    testsupport::LogCapture quiet;
    for (std::int32_t s = 1; s <= NBMDL; ++s)
      if (!MDLFILE[s].is_blank()) MODELING_mp_UNLOAD_MDL(MDLFILE[s].trim());
    NBMDL = 1;
    EmbeddedCase::TearDown();
  }
  static std::string names() {
    // Five names of 256 bytes with four separators are 1284 bytes, 1285 with the NUL; the 8 bytes
    // beyond it must stay untouched.
    char buf[1285 + 8];
    std::memset(buf, '#', sizeof buf);
    c_get_MDL_names(0, buf);
    for (std::size_t i = std::strlen(buf) + 1; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#') << i;
    return buf;
  }
};

TEST_F(Libraries, LoadedListedAndUnloaded) {
  testsupport::LogCapture quiet;
  EXPECT_EQ(c_get_MDL_no(), 0);
  EXPECT_EQ(names(), "");
  std::filesystem::copy_file(TEST_MODEL_LIB1, "a.so");
  std::filesystem::copy_file(TEST_MODEL_LIB1, "b.so");
  std::filesystem::copy_file(TEST_MODEL_LIB2, "c.so");
  // a.so as the $BASE_MDL library of slot 1.
  MODELING_mp_LOAD_MDL("a.so", 1);
  EXPECT_EQ(c_load_MDL("b.so"), 0);
  EXPECT_EQ(c_load_MDL("c.so"), 0);
  // The count covers slot 1 too: a.so, b.so and c.so.
  EXPECT_EQ(c_get_MDL_no(), 3);
  EXPECT_EQ(names(), "a.so|b.so|c.so");
  EXPECT_EQ(c_unload_MDL("b.so"), 0);
  EXPECT_EQ(c_get_MDL_no(), 2);
  EXPECT_EQ(names(), "a.so|c.so");
  // A missing file keeps its name, with the warning.
  EXPECT_EQ(c_load_MDL("missing.so"), 0);
  EXPECT_EQ(last_message(), "WARNING CALL FROM load_MDL Can't load missing.so");
  EXPECT_EQ(names(), "a.so|c.so|missing.so");
  // Five slots at most.
  EXPECT_EQ(c_load_MDL("five.so"), 0);
  EXPECT_EQ(c_load_MDL("six.so"), 0);
  EXPECT_EQ(last_message(),
            "WARNING CALL FROM load_MDL Can't load six.so. Exceeded the maximum number of user model DLLS "
            "(mxKALMIRMDLfileno).");
  // NBMDL stays at five while four names remain: the slot b.so left is still counted by NBMDL but
  // holds no name.
  EXPECT_EQ(NBMDL, 5);
  EXPECT_EQ(c_get_MDL_no(), 4);
}

TEST_F(Libraries, FiveLongNamesFillTheWholeBuffer) {
  testsupport::LogCapture quiet;
  for (char c = 'a'; c < 'f'; ++c) {
    // 255 letters and an "x" make a 256-byte name; five of them fill the list to 1284 characters,
    // as traced above.
    const std::string name = std::string(255, c) + "x";
    if (c == 'a')
      MODELING_mp_LOAD_MDL(name, 1);
    else
      c_load_MDL(name.c_str());
  }
  EXPECT_EQ(c_get_MDL_no(), 5);
  EXPECT_EQ(names().size(), 1284u);
}

TEST_F(Libraries, NoUnloadWhileAPausedRunUsesThem) {
  testsupport::LogCapture quiet;
  std::filesystem::copy_file(TEST_MODEL_LIB1, "lib1.so");
  std::string data = decomposed();
  const std::string exc = "EXC 1ST_ORDER 100. 0.1 0. 5.";
  // The exciter becomes the library's CONSTANT model, so the paused run uses a model from lib1.so.
  data.replace(data.find(exc), exc.size(), "EXC CONSTANT");
  write_case(data, "1.0 STOP\n");
  ASSERT_EQ(c_load_MDL("lib1.so"), 0);
  set_pause_time(0.5);
  ASSERT_EQ(run(), 112) << log();
  // While paused the unload returns -1 and the library stays loaded, as the count of 1 shows; once
  // the run ends it unloads.
  EXPECT_EQ(c_unload_MDL("lib1.so"), -1);
  EXPECT_EQ(last_message(),
            "WARNING CALL FROM unload_MDL Can't unload lib1.so while a run is paused: its models may be in use");
  EXPECT_EQ(c_get_MDL_no(), 1);
  set_pause_time(get_huge_double());
  EXPECT_EQ(continue_simul(), 0) << log();
  EXPECT_EQ(c_unload_MDL("lib1.so"), 0);
  EXPECT_EQ(c_get_MDL_no(), 0);
}

}  // namespace
