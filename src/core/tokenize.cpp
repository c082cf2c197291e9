/*
 * Walks a TOKENIZER's POS through one line. NEXT_TOKEN picks gap or separator mode from NGAPS;
 * each search turns POS into a 0-based index, scans with the set tests, hands quoted tokens to
 * quoted_token, and stores where the next search starts back in POS. The conversions pass one
 * token to the list-directed reader or format one integer.
 */
#include "core/tokenize.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "core/listdirected.hpp"

namespace {

// Indices below are 0-based; TOKENIZER::POS is the 1-based index + 1.

bool in_set(const fchar<10>& set, std::int32_t count, char c) {
  // Counts are clamped to 0..10, so a negative count matches nothing and memchr reads at most the
  // ten stored characters.
  const auto k = static_cast<std::size_t>(std::clamp<std::int32_t>(count, 0, 10));
  return std::memchr(set.c, static_cast<unsigned char>(c), k) != nullptr;
}

bool is_gap(const TOKENIZER& t, char c) { return in_set(t.GAPS, t.NGAPS, c); }
bool is_separ(const TOKENIZER& t, char c) { return in_set(t.SEPARS, t.NSEPARS, c); }
bool is_quote(const TOKENIZER& t, char c) { return in_set(t.QUOTES, t.NQUOTES, c); }

std::size_t start_index(const TOKENIZER& t) { return t.POS > 1 ? static_cast<std::size_t>(t.POS) - 1 : 0; }

std::int32_t to_pos(std::size_t index) { return static_cast<std::int32_t>(index + 1); }

std::string_view no_token(std::int32_t& length) {
  length = -1;
  return {};
}

// Characters [b, e) of s.
std::string_view token(std::string_view s, std::size_t b, std::size_t e, std::int32_t& length) {
  length = static_cast<std::int32_t>(e - b);
  return s.substr(b, e - b);
}

// Token after the opening quote at index q. The closing quote is searched
// from the token's second character on, so the token is never empty.
std::string_view quoted_token(TOKENIZER& t, std::string_view s, std::size_t q, std::int32_t& length) {
  const std::size_t n = s.size();
  const std::size_t b = q + 1;
  // An opening quote as the last character: no token, and POS becomes n+2.
  if (b >= n) {
    t.POS = to_pos(n + 1);
    return no_token(length);
  }
  // Starting at b+1 makes a quote at b the token's first character: for the line ''ab' with quote
  // ', q=0, b=1, and c stops at 4, giving the three characters 'ab.
  std::size_t c = b + 1;
  while (c < n && !is_quote(t, s[c])) ++c;
  // POS goes one past the closing quote; an unclosed quote counts as closed
  // just past the end (POS = n+2).
  t.POS = to_pos(c + 1);
  return token(s, b, c, length);
}

}  // namespace

void TOKENIZE_mp_SET_TOKENIZER(TOKENIZER& t, std::string_view gaps, std::string_view separs,
                               std::string_view quotes) {
  t.POS = 1;
  t.GAPS.assign(gaps);
  t.SEPARS.assign(separs);
  t.QUOTES.assign(quotes);
  // The counts are the full argument lengths; in_set clamps them when it looks a character up.
  t.NGAPS = static_cast<std::int32_t>(gaps.size());
  t.NSEPARS = static_cast<std::int32_t>(separs.size());
  t.NQUOTES = static_cast<std::int32_t>(quotes.size());
}

std::string_view TOKENIZE_mp_FIRST_TOKEN(TOKENIZER& t, std::string_view s, std::int32_t& length) {
  t.POS = 1;
  return TOKENIZE_mp_NEXT_TOKEN(t, s, length);
}

std::string_view TOKENIZE_mp_NEXT_TOKEN(TOKENIZER& t, std::string_view s, std::int32_t& length) {
  return t.NGAPS > 0 ? TOKENIZE_mp_NEXT_TOKEN_GAPS(t, s, length) : TOKENIZE_mp_NEXT_TOKEN_SEPARS(t, s, length);
}

std::string_view TOKENIZE_mp_NEXT_TOKEN_GAPS(TOKENIZER& t, std::string_view s, std::int32_t& length) {
  const std::size_t n = s.size();
  std::size_t e = start_index(t);
  while (e < n && is_gap(t, s[e])) ++e;
  if (e >= n) return no_token(length);
  if (is_quote(t, s[e])) return quoted_token(t, s, e, length);
  std::size_t g = e + 1;
  while (g < n && !is_gap(t, s[g])) ++g;
  // POS lands on the gap that ended the token, which the next search skips: in "ab  c" with a
  // blank gap, "ab" leaves POS=3, and the next search skips indices 2 and 3 and returns "c".
  t.POS = to_pos(g);
  return token(s, e, g, length);
}

std::string_view TOKENIZE_mp_NEXT_TOKEN_SEPARS(TOKENIZER& t, std::string_view s, std::int32_t& length) {
  const std::size_t n = s.size();
  std::size_t i = start_index(t);
  if (i >= n) return no_token(length);
  // One separator is skipped, so "a,,b" with separator ',' gives "a" (POS 2), then an empty token
  // (POS 3), then "b".
  if (is_separ(t, s[i])) ++i;
  if (i < n && is_quote(t, s[i])) return quoted_token(t, s, i, length);
  std::size_t g = i;
  while (g < n && !is_separ(t, s[g])) ++g;
  t.POS = to_pos(g);
  // POS is set before this test, so "a," moves POS to n+1 = 3 and returns no token.
  if (i >= n) return no_token(length);
  return token(s, i, g, length);
}

void TOKENIZE_mp_STR2INT(std::string_view s, std::int32_t& value, std::int32_t& iostat) {
  iostat = ld::read_int(s, value);
}

void TOKENIZE_mp_STR2DP(std::string_view s, double& value, std::int32_t& iostat) {
  value = 0.0;
  iostat = ld::read_number(s, value);
}

std::string TOKENIZE_mp_INT2STR10(std::int32_t value) {
  constexpr std::size_t kWidth = 10;
  char digits[16];
  const std::size_t k = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  // Only values below -999999999 need more than ten characters, e.g. -1000000000.
  if (k > kWidth) return std::string(kWidth, '*');
  std::string out(kWidth - k, ' ');
  out.append(digits, k);
  return out;
}
