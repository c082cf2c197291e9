/*
 * Tests the reader of the disturbance file. The helper writes the given text to a scratch file,
 * opens it on the DIST unit, runs GET_DISTURB and returns only the log text printed by that read.
 * The tests check the times and texts kept in NBDIST, TDIST and DISTTEXT, the edge cases of
 * negative times, STOP matching and line length, and each refusal message with the error flag set.
 * They also run the whole program to check that a refused file ends it with exit code 255, and
 * they check the stdout layout of the two matrix printers.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/fileio.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "events/chgprm.hpp"
#include "events/disturb.hpp"
#include "events/observ.hpp"
#include "support/log_capture.hpp"
#include "support/test_support.hpp"

using testsupport::LogCapture;

namespace {

std::string read_disturbances(LogCapture& log, const std::string& text) {
  auto p = log.dir().write("dist.txt", text);
  UNITS_mp_DIST = fio::open(p.string(), fio::Status::Old, fio::Action::Read);
  // The log length before the read lets the returned text leave out whatever the same capture
  // logged earlier.
  const std::size_t before = log.text().size();
  DISTURB_MOD_mp_GET_DISTURB();
  return log.text().substr(before);
}

}  // namespace

TEST(DisturbanceFile, Entries) {
  LogCapture log;
  PLOT_STEP = 0.01;
  // A stale count is set first so that the final check proves a read resets NBCHGPRM to 0.
  NBCHGPRM = 3;  // left over from an earlier run
  const std::string out = read_disturbances(log,
                                            "# comment\n"
                                            "  ! another\n"
                                            "\n"
                                            "0.1   FAULT BUS B3 0. 0.\n"
                                            "0.1 CLEAR BUS B3\n"
                                            "10. STOP\n"
                                            "11. never read\n");
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << out;
  ASSERT_EQ(NBDIST, 3);
  // The tables are indexed from 1, so entry 1 is the first disturbance line after the comments and
  // the blank line.
  EXPECT_EQ(TDIST[1], 0.1);
  EXPECT_EQ(DISTTEXT[1].str(), "  FAULT BUS B3 0. 0.");  // extra blanks start the text
  EXPECT_EQ(DISTTEXT[2].str(), "CLEAR BUS B3");
  EXPECT_EQ(TDIST[3], 10.0);
  EXPECT_EQ(DISTTEXT[3].str(), "STOP");
  EXPECT_EQ(OBS_NSTEP_MAX, 1500);
  EXPECT_FALSE(DIST_DONE[1] || DIST_DONE[2] || DIST_DONE[3]);
  EXPECT_EQ(NBCHGPRM, 0);
}

TEST(DisturbanceFile, EdgeEntries) {
  {
    LogCapture log;
    const std::string out = read_disturbances(log, "-1 STOP\n");
    EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
    // A negative first time is not an error: it is logged, set to 0.0, and the error flag stays
    // clear.
    EXPECT_EQ(out, "First disturbance time is negative; moved to zero.\n");
    EXPECT_EQ(TDIST[1], 0.0);
    EXPECT_EQ(OBS_NSTEP_MAX, 0);
  }
  {
    // Only the STOP event ends the file, not a name holding the letters.
    LogCapture log;
    // Reading ends at the 2.0 STOP line, so the 3.0 FAULT line after it never becomes entry 4.
    read_disturbances(log, "1.0 BREAKER BRANCH BUSSTOP1 0 0\n1.5 STOPPED\n2.0 STOP\n3.0 FAULT BUS B1 0 0\n");
    EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
    ASSERT_EQ(NBDIST, 3);
    EXPECT_EQ(DISTTEXT[3].str(), "STOP");
    EXPECT_EQ(TDIST[3], 2.0);
  }
  {
    LogCapture log;
    // Only 132 characters of a line count: the text after a 130-character
    // time field is one character long.
    read_disturbances(log, std::string(130, '0') + " X and the rest\n1.0 STOP\n");
    EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
    EXPECT_EQ(DISTTEXT[1].str(), "X");
  }
}

TEST(DisturbanceFile, Errors) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"# only a comment\n\n", "No disturbance in the specified file\n"},
      {"1.0 FAULT BUS B1 0. 0.\n", "No STOP in the disturbance file\n"},
      {"1.0 BREAKER BRANCH BUSSTOP1 0 0\n", "No STOP in the disturbance file\n"},
      {"1.0\n", "Disturbance description with less than two fields:\n1.0\n"},
      {std::string(131, '0') + " STOP\n", "Disturbance description with less than two fields:\n"},
      {"abc STOP\n", "Disturbance description with invalid time:\nabc STOP\n"},
      {"nan STOP\n", "Disturbance description with invalid time:\nnan STOP\n"},
      {"2.0 FAULT BUS B1 0. 0.\n1.0 STOP\n", "Successive disturbances do not take place at successive times.\n"},
      {"1.0 FAULT BUS B1 0. 0.\n-1.0 STOP\n", "Successive disturbances do not take place at successive times.\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const std::string out = read_disturbances(log, c.text);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.text;
    // Calling rfind from position 0 tests for a prefix, so the output must begin with the STOP
    // header and the message, while later lines may differ.
    EXPECT_EQ(out.rfind("STOP CALL FROM get_disturb: \n\n" + c.message, 0), 0u) << out;
  }
}

// The main routine ends the start-up on a refused file.
TEST(DisturbanceFile, RefusedByTheProgram) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"# comments only\n! and more\n", "No disturbance in the specified file"},
      {"1.0 FAULT BUS B1 0. 0.\n", "No STOP in the disturbance file"},
      {"1.0\n", "Disturbance description with less than two fields:\n1.0"},
      {"2.0 FAULT BUS B1 0. 0.\n1.0 STOP\n", "Successive disturbances do not take place at successive times."},
      {"1.0.0 STOP\n", "Disturbance description with invalid time:\n1.0.0 STOP"},
  };
  for (const Case& c : cases) {
    // Each case runs in its own scratch folder, so no files are shared between runs.
    testsupport::ScratchDir d("dist_e2e");
    d.write("case.dat", "BUSDC B1 400. ;\nLFRESV B1 1. 0. ;\nFNOM 50. ;\n");
    d.write("dist.txt", c.text);
    // The blank lines answer the program's other prompts, in order, around the names of the case
    // and disturbance files.
    d.write("cmd.txt", "case.dat\n\n\ndist.txt\n\n\n\n\n");
    const auto r = testsupport::run_hovrin(d.path(), "-t cmd.txt");
    // Each refusal must end the start-up with exit code 255, and the same message must be followed
    // by the closing error line.
    EXPECT_EQ(r.exit_code, 255) << c.text;
    EXPECT_NE(r.out.find("STOP CALL FROM get_disturb: \n\n" + c.message + "\nError in reading disturbances.\n"),
              std::string::npos)
        << r.out;
  }
}

TEST(DisturbanceModule, MatrixPrinters) {
  const double a[] = {1.5, -2.0, 0.25, 4.0};
  const std::int32_t k[] = {1, 2, 3, 40};
  testing::internal::CaptureStdout();
  PRINTMATRIX(a, 2);
  PRINTINTMATRIX(k, 2);
  // The flush pushes buffered output from the STDOUT unit into the captured stream before the
  // capture is read back.
  fio::flush(fio::STDOUT_UNIT);
  const std::string out = testing::internal::GetCapturedStdout();
  // One line per column, the values as list-directed output writes them.
  EXPECT_EQ(out, "   1.5000000000000000       -2.0000000000000000     \n"
                 "  0.25000000000000000        4.0000000000000000     \n"
                 "           1           2\n"
                 "           3          40\n");
}
