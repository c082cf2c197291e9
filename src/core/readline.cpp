/*
 * Turns fio::read_line's success into a logical, and converts between blank-padded text (trailing
 * blanks trimmed, one NUL added) and C strings.
 */
#include "core/readline.hpp"

#include "core/fileio.hpp"

void READLINE_UTILITY_mp_READLINE(std::int32_t unit, std::string& line, logical& ok) {
  ok = fio::read_line(unit, line) ? 1 : 0;
}

std::string READLINE_UTILITY_mp_F_C_STRING_FUNC(std::string_view s) {
  std::string r(rtrim(s));
  r.push_back('\0');
  return r;
}

std::string READLINE_UTILITY_mp_C_TO_F_STRING(const char* s) { return s ? std::string(s) : std::string(); }
