// Splitting of record lines into tokens, and number/text conversions of
// single tokens.
//
// Positions are 1-based, as in the record reader that drives the tokenizer.
// A character is a gap, separator or quote when it is among the first
// NGAPS, NSEPARS or NQUOTES characters of its set.
//
// Gap mode (NGAPS > 0): tokens are runs of non-gap characters; any number of
// gaps lies between them. A token that begins with a quote character is
// quoted: it starts after that quote and ends before the next quote character
// of either kind, searched from its second character on (so a quote right
// after the opening one is the token's first character); without a closing
// quote it takes the rest of the line, trailing blanks included.
//
// Separator mode (NGAPS = 0): a search steps over one separator at POS, then
// the token runs to the next separator, so two adjacent separators enclose an
// empty token (length 0). A separator as the last character is followed by
// no token. Quoted tokens as in gap mode.
//
// Every search returns a view into s, never a copy, and length is its size,
// or -1 with an empty view when no token is left. A search that finds none
// leaves POS as it was, except after a quote as the last character
// (POS := n+2) and after a final separator (POS := n+1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ftypes.hpp"

struct TOKENIZER {
  std::int32_t POS;  // where the next search starts
  fchar<10> GAPS, SEPARS, QUOTES;
  std::int32_t NGAPS, NSEPARS, NQUOTES;
};

// POS := 1; each set copied blank-padded (at most 10 characters), each count
// the length of its argument.
void TOKENIZE_mp_SET_TOKENIZER(TOKENIZER& t, std::string_view gaps, std::string_view separs,
                               std::string_view quotes);

// Search from position 1.
std::string_view TOKENIZE_mp_FIRST_TOKEN(TOKENIZER& t, std::string_view s, std::int32_t& length);
// Search from POS in the mode of t.
std::string_view TOKENIZE_mp_NEXT_TOKEN(TOKENIZER& t, std::string_view s, std::int32_t& length);
// Search from POS in gap mode / separator mode, whatever NGAPS is.
std::string_view TOKENIZE_mp_NEXT_TOKEN_GAPS(TOKENIZER& t, std::string_view s, std::int32_t& length);
std::string_view TOKENIZE_mp_NEXT_TOKEN_SEPARS(TOKENIZER& t, std::string_view s, std::int32_t& length);

// List-directed reads of one value; iostat as in ld:: (0, 5010 or -1).
// STR2INT leaves value unchanged unless a value is read; STR2DP sets it to 0
// first.
void TOKENIZE_mp_STR2INT(std::string_view s, std::int32_t& value, std::int32_t& iostat);
void TOKENIZE_mp_STR2DP(std::string_view s, double& value, std::int32_t& iostat);

// value right-justified in 10 characters, or ten asterisks when it needs more.
std::string TOKENIZE_mp_INT2STR10(std::int32_t value);
