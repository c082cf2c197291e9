// Module READLINE_UTILITY: whole-line reading and the conversions between
// blank-padded and NUL-terminated strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ftypes.hpp"

// Reads the next line of the unit whole, whatever its length. `ok` is false
// at end of file or on a read error.
void READLINE_UTILITY_mp_READLINE(std::int32_t unit, std::string& line, logical& ok);

// The text without trailing blanks, followed by one NUL.
std::string READLINE_UTILITY_mp_F_C_STRING_FUNC(std::string_view s);

// The bytes before the first NUL (an empty string for a null pointer).
std::string READLINE_UTILITY_mp_C_TO_F_STRING(const char* s);
