/*
 * Tests READLINE_UTILITY_mp_READLINE, which reads one line per call from an fio unit into a string
 * of any length. It drops the line end, including a CR before the LF, returns a last line that has
 * no line end, and sets ok false once nothing remains. It also tests the converters between
 * blank-padded and NUL-terminated strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/fileio.hpp"
#include "core/readline.hpp"
#include "support/test_support.hpp"

using testsupport::ScratchDir;

TEST(ReadLine, WholeLinesOfAnyLength) {
  ScratchDir d("readline");
  const std::string long_line(300000, 'x');
  auto p = d.write("f.txt", std::string(25, 'a') + "\n\n" + long_line + "\r\nlast without line end");
  const std::int32_t u = fio::open(p.string(), fio::Status::Old, fio::Action::Read);
  std::string line;
  logical ok = 0;
  // The file holds four lines: 25 a's, an empty line, 300000 x's ending in CRLF, and a final line
  // with no newline. The fifth call finds nothing and returns ok false.
  READLINE_UTILITY_mp_READLINE(u, line, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(line, std::string(25, 'a'));
  READLINE_UTILITY_mp_READLINE(u, line, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(line, "");
  READLINE_UTILITY_mp_READLINE(u, line, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(line, long_line);  // the carriage return is not part of the line
  READLINE_UTILITY_mp_READLINE(u, line, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(line, "last without line end");
  READLINE_UTILITY_mp_READLINE(u, line, ok);
  EXPECT_FALSE(ok);
  fio::close(u);
}

TEST(ReadLine, StringConversions) {
  // Trailing blanks are dropped and a NUL is appended: "abc   " becomes "abc\0", size 4.
  const std::string c = READLINE_UTILITY_mp_F_C_STRING_FUNC("abc   ");
  EXPECT_EQ(c.size(), 4u);
  EXPECT_EQ(c, std::string("abc\0", 4));
  EXPECT_EQ(READLINE_UTILITY_mp_C_TO_F_STRING(""), "");
  // The reverse conversion keeps trailing blanks, and a null pointer gives an empty string.
  EXPECT_EQ(READLINE_UTILITY_mp_C_TO_F_STRING("a b "), "a b ");
  EXPECT_EQ(READLINE_UTILITY_mp_C_TO_F_STRING(nullptr), "");
}
