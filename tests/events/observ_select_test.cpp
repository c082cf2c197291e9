// Selection of observables: the observables-file lines, their messages and
// the life of a selection.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/messages.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "events/observ.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "observ_test_support.hpp"

using testsupport::LogCapture;

namespace {

std::int32_t bus(const char* name) { return searn(name); }

}  // namespace

// Each case opens a fresh selection, feeds its lines, then checks the selection flags, OBS_STATUS,
// WARN_FLAG and the log text those lines added.
TEST(ObservSelection, LinesSelectUnitsAndFormsWithTheirMessages) {
  LogCapture log;
  trajtest::build_observ_case(log);
  const std::int32_t b1 = bus("B1"), b3 = bus("B3");
  const std::int32_t t1 = searb("T1"), l1 = searb("L1");
  // The cases show status 1 while no line has been accepted and 2 once one has; 3 comes only from
  // observ_fin.
  struct Case {
    std::vector<std::string> lines;
    std::function<bool()> selected;  // the selection the lines leave
    std::string message;             // expected on the log ("" none)
    bool warning;                    // the line was refused with a warning
    std::int32_t status;             // OBS_STATUS afterwards
  };
  // Refused lines (unknown type, unknown unit, missing name) raise WARN_FLAG and keep status 1. An
  // unsupported or inapplicable form only gives a message and falls back to the default form.
  // Comment lines starting with # or !, and blank lines, are skipped silently.
  const Case cases[] = {
      {{"BUS *"}, [&] { return OBS_SEL_BUS[b1] && OBS_SEL_BUS[b3] && OBS_BUS_POL[b1] && OBS_BUS_POL[b3]; }, "",
       false, 2},
      // A `*` line records every bus in POL, whatever form it writes, and
      // resets the forms of buses named before; named buses keep their own.
      {{"BUS-REC *"}, [&] { return OBS_SEL_BUS[b1] && OBS_SEL_BUS[b3] && OBS_BUS_POL[b1] && OBS_BUS_POL[b3]; },
       "", false, 2},
      {{"bus-xyz *"}, [&] { return OBS_SEL_BUS[b1] && OBS_SEL_BUS[b3] && OBS_BUS_POL[b1] && OBS_BUS_POL[b3]; },
       "", false, 2},
      {{"bus-rec B3", "BUS-REC *"}, [&] { return OBS_SEL_BUS[b1] && OBS_BUS_POL[b3]; }, "", false, 2},
      {{"BUS *", "bus-rec B3"}, [&] { return OBS_SEL_BUS[b1] && OBS_BUS_POL[b1] && !OBS_BUS_POL[b3]; }, "", false,
       2},
      {{"bus-rec B3"}, [&] { return !OBS_SEL_BUS[b1] && OBS_SEL_BUS[b3] && !OBS_BUS_POL[b3]; }, "", false, 2},
      {{"  bus B3", "BUS-REC 'B3'"}, [&] { return OBS_SEL_BUS[b3] && !OBS_BUS_POL[b3]; }, "", false, 2},
      {{"bus-Pol B1"}, [&] { return OBS_SEL_BUS[b1] && OBS_BUS_POL[b1]; },
       "MESSAGE FROM add_observ: \nNot supported form: Pol; default form chosen", false, 2},
      {{"shunt-POL S1"}, [&] { return OBS_SEL_SHUNT[1] == 1; },
       "form not applicable: POL; default form chosen", false, 2},
      {{"BRANCH-CUR *"}, [&] { return OBS_SEL_BRA[t1] && OBS_SEL_BRA[l1] && !OBS_BRA_POW[t1] && !OBS_BRA_POW[l1]; },
       "", false, 2},
      {{"branch-cur L1", "impload LD", "SYNC *"},
       [&] { return !OBS_SEL_BRA[t1] && OBS_SEL_BRA[l1] && !OBS_BRA_POW[l1] && OBS_BRA_POW[t1] && OBS_SEL_LOAD[1] &&
                    OBS_SEL_SYNC[1]; },
       "", false, 2},
      {{"Bus B1"}, [&] { return !OBS_SEL_BUS[b1]; },
       "Unknown observable type: Bus       -   ; observables skipped", true, 1},
      {{"BUS-POLAR B1"}, [&] { return !OBS_SEL_BUS[b1]; },
       "Unknown observable type: BUS-POLAR -   ; observables skipped", true, 1},
      {{"bus B9"}, [] { return true; }, "Unknown bus: B9                  ; observables skipped", true, 1},
      {{"shunt S9"}, [] { return true; }, "Unknown shunt: S9                  ; observable skipped", true, 1},
      {{"sync G9"}, [] { return true; },
       "Unknown synchronous machine: G9                  ; observables skipped", true, 1},
      {{"# bus B1", "! bus B1", "   "}, [&] { return !OBS_SEL_BUS[b1]; }, "", false, 1},
      {{"bus"}, [] { return true; }, "Missing name in observable line: bus; observables skipped", true, 1},
  };
  for (const Case& c : cases) {
    // The log so far is saved so that `said` holds only what this case's lines wrote.
    const std::string before = log.text();
    // Re-initialising on the same path empties the previous case's selection. The comment-only
    // case relies on this when it expects B1 unselected after earlier cases selected it.
    OBSERV_MOD_mp_OBSERV_INIT((log.dir() / "sel.traj").string());
    ASSERT_EQ(OBS_STATUS, 1);
    // Cleared per case so that a warning left by an earlier case cannot satisfy `warning`.
    WARN_FLAG = 0;
    for (const std::string& line : c.lines) OBSERV_MOD_mp_ADD_OBSERV(line);
    const std::string said = log.text().substr(before.size());
    EXPECT_TRUE(c.selected()) << c.lines.front();
    EXPECT_EQ(OBS_STATUS, c.status) << c.lines.front();
    EXPECT_EQ(WARN_FLAG != 0, c.warning) << c.lines.front() << "\n" << said;
    // An empty expected message means the lines must write nothing at all, not even an
    // informational line.
    if (c.message.empty())
      EXPECT_EQ(said, "") << c.lines.front();
    else
      EXPECT_NE(said.find(c.message), std::string::npos) << c.lines.front() << "\n" << said;
  }
  // The last case's selection never reached status 3; closing it this way must still leave the
  // error flag down.
  OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(true);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
}

// Walks the required call order (init, add, fin, write_observ, final write) and checks how each
// out-of-order call is answered.
TEST(ObservSelection, LifeOfASelection) {
  LogCapture log;
  trajtest::build_observ_case(log);

  // A folder that does not exist makes init stop with the error flag raised. Both run flags are
  // lowered by hand so the later calls are judged on their own.
  OBSERV_MOD_mp_OBSERV_INIT((log.dir() / "missing" / "x.traj").string());
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_NE(log.text().find("STOP CALL FROM observ_init: \nUnable to open or create the trajectory saving file: "),
            std::string::npos)
      << log.text();
  SETTINGS_mp_ERROR_FLAG = 0;
  SETTINGS_mp_END_SIMUL = false;

  OBSERV_MOD_mp_OBSERV_INIT((log.dir() / "life.traj").string());
  OBSERV_MOD_mp_OBSERV_FIN();  // nothing selected: a warning, status unchanged
  EXPECT_EQ(OBS_STATUS, 1);
  EXPECT_NE(log.text().find("You need to initialize and add at least one observable before calling observ_fin."),
            std::string::npos);
  // Recording before finalisation is an error, not just a warning.
  OBSERV_MOD_mp_WRITE_OBSERV();
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_NE(log.text().find("You need to initialize, add at least one observable, and finalize selection before "
                            "calling write_observ."),
            std::string::npos);
  SETTINGS_mp_ERROR_FLAG = 0;
  SETTINGS_mp_END_SIMUL = false;

  // The failed fin left the selection open at status 1, so lines can still be added. OBS_NSTEP_MAX
  // is set before fin because fin sizes the buffer from it.
  OBSERV_MOD_mp_ADD_OBSERV("BUS B1");
  OBS_NSTEP_MAX = 5;
  OBSERV_MOD_mp_OBSERV_FIN();
  EXPECT_EQ(OBS_STATUS, 3);
  WARN_FLAG = 0;
  // At status 3, add_observ only warns; B2 is not added, so OBS_NB_BUS stays at the single bus B1.
  OBSERV_MOD_mp_ADD_OBSERV("BUS B2");
  EXPECT_TRUE(WARN_FLAG);
  EXPECT_NE(log.text().find("You tried to add an observable after finalization."), std::string::npos);
  EXPECT_EQ(OBS_NB_BUS, 1);

  // After the final write no buffer remains: a late recording is refused.
  OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(true);
  // The final write closes the file and releases the buffer.
  EXPECT_FALSE(OBS_FILE_OPEN);
  OBSERV_MOD_mp_WRITE_OBSERV();
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  // The flags are lowered again so that later tests in the same process start with them down.
  SETTINGS_mp_ERROR_FLAG = 0;
  SETTINGS_mp_END_SIMUL = false;
}
