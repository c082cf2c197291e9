/*
 * Tests the three message writers. Each writes a head line "KIND FROM name: " and then the text,
 * either to the unit passed or to the log. Each also keeps a copy of its head and text in ERR_LOG,
 * capped at 1024 characters. A warning sets WARN_FLAG, while a stop sets the error and
 * end-of-simulation flags and returns to its caller. The tests also cover a blank name, which
 * drops the head, routing by unit, and threads writing at the same time without a head ever being
 * separated from its text.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "support/log_capture.hpp"

using testsupport::LogCapture;

namespace {

// ERR_LOG is a padded buffer; trimming leaves just the kept message.
std::string last_message() { return std::string(ERR_LOG.trim()); }

}  // namespace

TEST(Messages, HeadsFlagsAndLastMessage) {
  struct Case {
    void (*call)();
    const char* written;
    const char* kept;
    bool warn, error;
  };
  // The kept copy joins head and text with a single blank. A stop is written as "STOP CALL FROM"
  // but kept as "ERROR CALL FROM", and only the stop sets the error flags.
  const Case cases[] = {
      {[] { write_msg("get_inj", "3 injectors read"); }, "MESSAGE FROM get_inj: \n3 injectors read\n",
       "MESSAGE FROM get_inj 3 injectors read", false, false},
      {[] { write_msg_warning("zone", "empty zone Z1"); }, "WARNING CALL FROM zone: \nempty zone Z1\n",
       "WARNING CALL FROM zone empty zone Z1", true, false},
      {[] { write_msg_and_stop("get_disturb", "No STOP in the disturbance file"); },
       "STOP CALL FROM get_disturb: \nNo STOP in the disturbance file\n",
       "ERROR CALL FROM get_disturb No STOP in the disturbance file", false, true},
  };
  for (const Case& c : cases) {
    LogCapture log;
    c.call();
    EXPECT_EQ(log.text(), c.written);
    EXPECT_EQ(last_message(), c.kept);
    EXPECT_EQ(WARN_FLAG != 0, c.warn);
    EXPECT_EQ(static_cast<bool>(SETTINGS_mp_ERROR_FLAG), c.error);
    EXPECT_EQ(static_cast<bool>(SETTINGS_mp_END_SIMUL), c.error);
  }
}

TEST(Messages, StopReturnsToItsCaller) {
  LogCapture log;
  bool after = false;
  write_msg_and_stop("caller", "fatal");
  // Reached only because write_msg_and_stop sets its flags and returns instead of ending the
  // process.
  after = true;
  EXPECT_TRUE(after);
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
}

TEST(Messages, BlankNameWritesTheLinesWithoutHead) {
  LogCapture log;
  // Three lines of ten characters, as a model library passes an array of lines.
  const char lines[] = "first     second    third     ";
  // The 30 characters are cut into 10-character lines and each is written trimmed, without a head.
  // ERR_LOG still starts with "MESSAGE FROM " followed by a blank, hence the double blank before
  // "first".
  const std::int32_t n = 3;
  write_msg("    ", lines, nullptr, &n, 4, 10);
  EXPECT_EQ(log.text(), "first\nsecond\nthird\n");
  EXPECT_EQ(std::string(ERR_LOG.view().substr(0, 20)), "MESSAGE FROM  first ");

  const std::int32_t none = 0;
  // A count of zero writes nothing, so the log text is unchanged.
  write_msg("", lines, nullptr, &none, 0, 10);
  EXPECT_EQ(log.text(), "first\nsecond\nthird\n");
}

TEST(Messages, UnitChoosesTheFile) {
  LogCapture log;
  const std::int32_t saved_out = UNITS_mp_OUT, saved_disc = UNITS_mp_DISC;
  // OUT and DISC are pointed at files in the scratch directory and restored at the end, since
  // other tests write through these units.
  UNITS_mp_OUT = fio::open((log.dir() / "out.txt").string(), fio::Status::Replace, fio::Action::Write);
  UNITS_mp_DISC = fio::open((log.dir() / "disc.txt").string(), fio::Status::Replace, fio::Action::Write);

  write_msg("", "to the continuous trace", UNITS_mp_OUT);
  write_msg_warning("w", "to the discrete trace", UNITS_mp_DISC);
  // 12345 is not one of the opened units, and the stop message ends up on the log.
  write_msg_and_stop("s", "to the log", 12345);

  fio::close(UNITS_mp_OUT);
  fio::close(UNITS_mp_DISC);
  EXPECT_EQ(testsupport::read_file(log.dir() / "out.txt"), "to the continuous trace\n");
  EXPECT_EQ(testsupport::read_file(log.dir() / "disc.txt"), "WARNING CALL FROM w: \nto the discrete trace\n");
  EXPECT_EQ(log.text(), "STOP CALL FROM s: \nto the log\n");
  UNITS_mp_OUT = saved_out;
  UNITS_mp_DISC = saved_disc;
}

TEST(Messages, LongMessageIsKeptTruncatedButWrittenWhole) {
  LogCapture log;
  const std::string text(1500, 'x');
  write_msg("tag", text);
  EXPECT_EQ(log.text(), "MESSAGE FROM tag: \n" + text + "\n");
  // The log gets all 1500 characters, while ERR_LOG keeps only the first 1024 of "MESSAGE FROM tag
  // " plus the text.
  EXPECT_EQ(ERR_LOG.view(), ("MESSAGE FROM tag " + text).substr(0, 1024));
}

TEST(Messages, ConcurrentMessagesNeverInterleave) {
  LogCapture log;
  constexpr int threads = 8, per_thread = 200;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t] {
      const std::string name = "thread" + std::to_string(t);
      for (int i = 0; i < per_thread; ++i) write_msg_warning(name, name + " message " + std::to_string(i));
    });
  }
  for (auto& th : pool) th.join();

  // Every head is followed at once by its own text.
  const std::string all = log.text();
  // Walks the log two lines at a time, taking a head line and then the body line that must follow
  // it.
  std::size_t pos = 0, messages = 0;
  while (pos < all.size()) {
    const std::size_t e1 = all.find('\n', pos);
    const std::size_t e2 = all.find('\n', e1 + 1);
    ASSERT_NE(e2, std::string::npos);
    const std::string head = all.substr(pos, e1 - pos);
    const std::string body = all.substr(e1 + 1, e2 - e1 - 1);
    ASSERT_EQ(head.rfind("WARNING CALL FROM thread", 0), 0u) << head;
    // "WARNING CALL FROM " is 18 characters and ": " is 2. For the head "WARNING CALL FROM
    // thread3: " (27 characters), substr(18, 7) gives "thread3".
    const std::string name = head.substr(18, head.size() - 18 - 2);
    ASSERT_EQ(body.rfind(name + " message ", 0), 0u) << head << " / " << body;
    pos = e2 + 1;
    ++messages;
  }
  // 8 threads times 200 messages give 1600 head and body pairs, so none was lost or merged.
  EXPECT_EQ(messages, static_cast<std::size_t>(threads * per_thread));
}
