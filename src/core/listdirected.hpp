// List-directed input of one item from a text, as `read(text, *) var`.
//
// Record fields hold values in the free form of list-directed input; these
// readers take the first item of such a text with the rules of the GNU
// Fortran runtime (checked against gfortran 12), so that files keep the
// meaning they have always had.
//
// Every reader returns a status:
//    0     a value was stored, or the item was null (the variable keeps its
//          value): the first nonblank character is a separator, or a repeat
//          count `r*` is followed by a separator or the end of the text;
//   5010   the item is not a valid value of the type (kBadValue);
//   -1     the text holds only blanks (kEndOfText).
//
// Common rules: leading blanks, tabs, carriage returns and line feeds are
// skipped; a value ends at one of those, at ',', '/', ';' or at the end of
// the text (gfortran 12 takes ';' as a separator even with a decimal point);
// `r*c` stands for the value c, with 1 <= r <= 200000000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ftypes.hpp"

namespace ld {

inline constexpr int kBadValue = 5010;
inline constexpr int kEndOfText = -1;

// [sign]digits within the range of a 4-byte integer.
int read_int(std::string_view s, std::int32_t& v);

// Real number: [sign] mantissa (digits with an optional point, at least one
// digit) with an optional exponent: a letter E, D or Q (either case) and an
// optionally signed integer, or a sign and digits alone ("1.0+3").
// INF, INFINITY, NAN and NAN(...) are accepted in any case, with a sign.
// Out-of-range magnitudes give infinity or zero without error.
// A mantissa without digits that is otherwise well-formed (".", "-.e3")
// stores 0 and still returns kBadValue, as gfortran does.
int read_real(std::string_view s, double& v);

// A number of the program's input: read as read_real, but a value that is
// not finite (NaN, an infinity, or a magnitude beyond the range of a double
// such as 1e400) is not a valid number: kBadValue, and v keeps its value.
// Every reader of data records, settings, disturbance events and of the
// programming interface's texts takes its reals through this one function,
// so no NaN or infinity ever enters the tables.
int read_number(std::string_view s, double& v);

// [.] then T or F in either case, then anything up to the next separator
// (".TRUE.", "t", "False", "Tx"). Stores 1 for true, 0 for false.
int read_logical(std::string_view s, logical& v);

// Character item, blank-padded or truncated to len characters.
// Quoted with ' or ": a doubled delimiter stands for one, the other quote
// is an ordinary character, separators are part of the value, and a missing
// closing quote takes the rest of the text; the closing quote must be
// followed by a separator or the end of the text.
// Unquoted: the characters up to the next separator (quotes included).
int read_char(std::string_view s, std::string& v, std::size_t len);

}  // namespace ld
