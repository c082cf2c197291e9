// Disturbances added while a run is paused: the table stays in time order
// with STOP last, and the engine's next event time comes down to the new one.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "events/disturb.hpp"
#include "kalmir.h"
#include "support/log_capture.hpp"

namespace {

struct Line {
  double t;
  std::string text;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& l) { return os << l.t << " " << l.text; }

// A run paused at 0.5 s with a fault at 1.0, its clearing at 2.0 and the
// end at 10.0; the next event is the fault.
class AddDisturb : public testing::Test {
 protected:
  void SetUp() override {
    load({{1.0, "FAULT BUS A 0. 20."}, {2.0, "CLEAR BUS A"}, {10.0, "STOP"}});
    SIMTIME_mp_T_H[3] = 0.5;
    TNEXT = 1.0;
    SIM_RUNNING = 1;
  }
  void TearDown() override {
    load({});
    SIM_RUNNING = 0;
  }

  static void load(const std::vector<Line>& lines) {
    NBDIST = static_cast<std::int32_t>(lines.size());
    TDIST.assign(1, 0.0);
    DISTTEXT.assign(1, make_fchar<256>(""));
    DIST_DONE.assign(1, 0);
    for (const Line& l : lines) {
      TDIST.push_back(l.t);
      DISTTEXT.push_back(make_fchar<256>(l.text));
      DIST_DONE.push_back(0);
    }
  }
  static std::vector<Line> table() {
    std::vector<Line> lines;
    for (std::int32_t i = 1; i <= NBDIST; ++i) {
      lines.push_back({TDIST[i], DISTTEXT[i].str()});
      EXPECT_FALSE(DIST_DONE[i]) << i;
    }
    return lines;
  }
  std::string last_message() {
    char buf[1025];
    get_last_err_log(buf);
    return buf;
  }

  testsupport::LogCapture log_;
};

TEST_F(AddDisturb, TableOfInsertions) {
  struct Case {
    const char* name;
    double t;
    const char* text;
    int code;
    std::vector<Line> table;
    double tnext;
  };
  constexpr double inf = std::numeric_limits<double>::infinity();
  const Line fault{1.0, "FAULT BUS A 0. 20."}, clear{2.0, "CLEAR BUS A"}, stop{10.0, "STOP"};
  const std::vector<Line> same{fault, clear, stop};
  const Case cases[] = {
      {"between two events", 1.5, "TRIP BRANCH L1", 0, {fault, {1.5, "TRIP BRANCH L1"}, clear, stop}, 1.0},
      {"before the next", 0.7, "TRIP BRANCH L1", 0, {{0.7, "TRIP BRANCH L1"}, fault, clear, stop}, 0.7},
      {"after an equal time", 1.0, "TRIP BRANCH L1", 0, {fault, {1.0, "TRIP BRANCH L1"}, clear, stop}, 1.0},
      {"at the current time", 0.5, "TRIP BRANCH L1", 0, {{0.5, "TRIP BRANCH L1"}, fault, clear, stop}, 0.5},
      {"at the STOP time, before STOP", 10.0, "TRIP BRANCH L1", 0,
       {fault, clear, {10.0, "TRIP BRANCH L1"}, stop}, 1.0},
      {"in the past", 0.4999, "TRIP BRANCH L1", 2, same, 1.0},
      {"negative", -1.0, "TRIP BRANCH L1", 2, same, 1.0},
      {"after STOP", 10.5, "TRIP BRANCH L1", 3, same, 1.0},
      {"STOP earlier", 5.0, "STOP", 0, {fault, clear, {5.0, "STOP"}}, 1.0},
      {"STOP later", 20.0, "STOP  ", 0, {fault, clear, {20.0, "STOP"}}, 1.0},
      // Told by its first word, as in the file.
      {"STOP with more words", 5.0, "STOP extra", 0, {fault, clear, {5.0, "STOP"}}, 1.0},
      {"STOP after a blank", 5.0, " STOP", 0, {fault, clear, {5.0, "STOP"}}, 1.0},
      {"STOP before a pending line", 1.5, "STOP", 3, same, 1.0},
      // A time never reached would leave the run without an end.
      {"STOP at an infinite time", inf, "STOP", 2, same, 1.0},
      {"an event at an infinite time", inf, "TRIP BRANCH L1", 2, same, 1.0},
      {"STOP at minus infinity", -inf, "STOP", 2, same, 1.0},
      {"STOP at no number", std::numeric_limits<double>::quiet_NaN(), "STOP", 2, same, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(add_disturb(c.t, c.text), c.code);
    EXPECT_EQ(table(), c.table);
    EXPECT_EQ(TNEXT, c.tnext);
  }
}

TEST_F(AddDisturb, EarlierEndIsTheNextEventWhenNothingElseIsPending) {
  load({{0.2, "FAULT BUS A 0. 20."}, {10.0, "STOP"}});
  DIST_DONE[1] = 1;
  TNEXT = 10.0;
  ASSERT_EQ(add_disturb(5.0, "STOP"), 0);
  EXPECT_EQ(TDIST[2], 5.0);
  EXPECT_EQ(TNEXT, 5.0);  // the engine must not step on to the old end
}

TEST_F(AddDisturb, MessagesOnTheLog) {
  ASSERT_EQ(add_disturb(1.5, "TRIP BRANCH L1   "), 0);
  EXPECT_NE(log_.text().find("MESSAGE FROM add_disturb: \nPyKALMIR: Adding disturbance        1.500000 TRIP BRANCH L1\n"),
            std::string::npos)
      << log_.text();
  EXPECT_EQ(add_disturb(0.4999, "STOP"), 2);
  EXPECT_EQ(last_message(), "MESSAGE FROM add_disturb you are trying to add a disturbance in the past");
  EXPECT_EQ(add_disturb(10.5, "CLEAR BUS A"), 3);
  EXPECT_EQ(last_message(), "MESSAGE FROM add_disturb you are trying to add a disturbance after the STOP time");
  // The echo is cut to 200 characters.
  const std::string long_text(250, 'x');
  add_disturb(1.5, long_text.c_str());
  const std::string echo = "PyKALMIR: Adding disturbance        1.500000 " + long_text;
  EXPECT_NE(log_.text().find(echo.substr(0, 200) + "\n"), std::string::npos);
}

TEST_F(AddDisturb, FullTableRefusesEvenSTOP) {
  // Only the count is looked at: the table need not be filled for it.
  NBDIST = mxdist;
  EXPECT_EQ(add_disturb(1.5, "STOP"), 1);
  EXPECT_EQ(last_message(), "MESSAGE FROM add_disturb more than 1000002 disturbances");
  EXPECT_EQ(NBDIST, mxdist);
  NBDIST = 3;
  EXPECT_EQ(TDIST[3], 10.0);
}

}  // namespace
