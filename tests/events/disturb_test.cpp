#include <gtest/gtest.h>

#include <string>

#include "core/fileio.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "events/disturb.hpp"
#include "events/observ.hpp"
#include "support/log_capture.hpp"

using testsupport::LogCapture;

namespace {

std::string read_disturbances(LogCapture& log, const std::string& text) {
  auto p = log.dir().write("dist.txt", text);
  UNITS_mp_DIST = fio::open(p.string(), fio::Status::Old, fio::Action::Read);
  const std::size_t before = log.text().size();
  DISTURB_MOD_mp_GET_DISTURB();
  return log.text().substr(before);
}

}  // namespace

TEST(DisturbanceFile, Entries) {
  LogCapture log;
  PLOT_STEP = 0.01;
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
  EXPECT_EQ(TDIST[1], 0.1);
  EXPECT_EQ(DISTTEXT[1].str(), "  FAULT BUS B3 0. 0.");  // extra blanks start the text
  EXPECT_EQ(DISTTEXT[2].str(), "CLEAR BUS B3");
  EXPECT_EQ(TDIST[3], 10.0);
  EXPECT_EQ(DISTTEXT[3].str(), "STOP");
  EXPECT_EQ(OBS_NSTEP_MAX, 1500);
  EXPECT_FALSE(DIST_DONE[1] || DIST_DONE[2] || DIST_DONE[3]);
}

TEST(DisturbanceFile, EdgeEntries) {
  {
    LogCapture log;
    const std::string out = read_disturbances(log, "-1 STOP\n");
    EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
    EXPECT_EQ(out, "First disturbance time is negative; moved to zero.\n");
    EXPECT_EQ(TDIST[1], 0.0);
    EXPECT_EQ(OBS_NSTEP_MAX, 0);
  }
  {
    LogCapture log;
    read_disturbances(log, "1.0 BREAKER BRANCH BUSSTOP1 0 0\n2.0 STOP\n");
    EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
    EXPECT_EQ(NBDIST, 1);  // "STOP" inside a name ends the reading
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
      {"1.0\n", "Disturbance description with less than two fields:\n1.0\n"},
      {std::string(131, '0') + " STOP\n", "Disturbance description with less than two fields:\n"},
      {"abc STOP\n", "Disturbance description with invalid time:\nabc STOP\n"},
      {"2.0 FAULT BUS B1 0. 0.\n1.0 STOP\n", "Successive disturbances do not take place at successive times.\n"},
      {"1.0 FAULT BUS B1 0. 0.\n-1.0 STOP\n", "Successive disturbances do not take place at successive times.\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const std::string out = read_disturbances(log, c.text);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
    EXPECT_EQ(out.rfind("STOP CALL FROM get_disturb: \n\n" + c.message, 0), 0u) << out;
  }
}
