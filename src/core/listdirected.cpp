#include "core/listdirected.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace ld {
namespace {

// gfortran refuses larger repeat counts.
constexpr std::int64_t kMaxRepeat = 200000000;
// Saturation bound for digit strings whose exact value no longer matters.
constexpr std::int64_t kSaturate = std::int64_t{1} << 40;

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_separator(char c) { return is_blank_char(c) || c == ',' || c == '/' || c == ';'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_nocase(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (lower(a[k]) != lower_b[k]) return false;
  return true;
}

// Value of a digit string, saturated at kSaturate.
std::int64_t digits_value(std::string_view digits) {
  std::int64_t r = 0;
  for (char d : digits) {
    r = r * 10 + (d - '0');
    if (r > kSaturate) return kSaturate;
  }
  return r;
}

// Reading position in the text of one item.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;

  bool at_end() const { return i >= s.size(); }
  char peek() const { return s[i]; }  // requires !at_end()
  // The value being read ends here.
  bool at_value_end() const { return at_end() || is_separator(s[i]); }
  bool accept(char c) {
    if (at_end() || s[i] != c) return false;
    ++i;
    return true;
  }
  // Optional sign; true when it was '-'.
  bool accept_sign() {
    if (accept('-')) return true;
    accept('+');
    return false;
  }
  std::string_view take_digits() {
    const std::size_t b = i;
    while (!at_end() && is_digit(s[i])) ++i;
    return s.substr(b, i - b);
  }
};

enum class Item { kValue, kNull, kEnd, kBad };

int status_of(Item item) {
  switch (item) {
    case Item::kEnd: return kEndOfText;
    case Item::kBad: return kBadValue;
    default: return 0;
  }
}

// Skips leading blanks and a repeat count. On kValue the cursor stands on the
// first character of the value. A digit string not followed by '*' is part of
// the value, so the cursor is left before it.
Item begin_item(Cursor& c) {
  while (!c.at_end() && is_blank_char(c.peek())) ++c.i;
  if (c.at_end()) return Item::kEnd;
  if (is_separator(c.peek())) return Item::kNull;

  Cursor ahead = c;
  const std::string_view count = ahead.take_digits();
  if (count.empty() || !ahead.accept('*')) return Item::kValue;
  const std::int64_t r = digits_value(count);
  if (r < 1 || r > kMaxRepeat) return Item::kBad;
  c = ahead;
  return c.at_value_end() ? Item::kNull : Item::kValue;
}

// ---- integer ----

bool parse_int(Cursor& c, std::int32_t& v) {
  const bool negative = c.accept_sign();
  const std::string_view digits = c.take_digits();
  if (digits.empty() || !c.at_value_end()) return false;
  const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
  const std::int64_t x = digits_value(digits);
  if (x > limit) return false;
  v = static_cast<std::int32_t>(negative ? -x : x);
  return true;
}

// ---- real ----

// Decimal order of a nonzero number (its value lies in [10^(order-1), 10^order)),
// exact enough to tell overflow from underflow.
std::int64_t decimal_order(std::string_view mantissa, bool exp_negative, std::string_view exp_digits) {
  std::int64_t order = 0;
  bool leading_seen = false;
  bool after_point = false;
  for (char ch : mantissa) {
    if (ch == '.') {
      after_point = true;
      continue;
    }
    if (ch != '0') leading_seen = true;
    if (leading_seen && !after_point) ++order;
    if (!leading_seen && after_point) --order;
  }
  const std::int64_t e = digits_value(exp_digits);
  return order + (exp_negative ? -e : e);
}

// The number "[-]mantissa[e(+|-)exp_digits]"; beyond the range of a double it
// becomes infinity or zero, as strtod gives them.
double to_double(bool negative, std::string_view mantissa, bool exp_negative, std::string_view exp_digits) {
  char small[64];
  std::string large;
  const std::size_t need = mantissa.size() + exp_digits.size() + 3;
  char* buf = small;
  if (need > sizeof small) {
    large.resize(need);
    buf = large.data();
  }
  char* p = buf;
  if (negative) *p++ = '-';
  p += mantissa.copy(p, mantissa.size());
  if (!exp_digits.empty()) {
    *p++ = 'e';
    *p++ = exp_negative ? '-' : '+';
    p += exp_digits.copy(p, exp_digits.size());
  }
  double x = 0.0;
  if (std::from_chars(buf, p, x).ec == std::errc::result_out_of_range) {
    x = decimal_order(mantissa, exp_negative, exp_digits) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) x = -x;
  }
  return x;
}

int parse_decimal(Cursor& c, bool negative, double& v) {
  const std::size_t begin = c.i;
  int digits = 0;
  bool point = false;
  for (; !c.at_end(); ++c.i) {
    const char ch = c.peek();
    if (is_digit(ch)) {
      ++digits;
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  const std::string_view mantissa = c.s.substr(begin, c.i - begin);
  if (mantissa.empty()) return kBadValue;

  bool exp_negative = false;
  std::string_view exp_digits;
  if (!c.at_value_end()) {
    const char ch = lower(c.peek());
    if (ch == 'e' || ch == 'd' || ch == 'q') {
      ++c.i;
      exp_negative = c.accept_sign();
    } else if (ch == '+' || ch == '-') {
      exp_negative = c.accept_sign();
    } else {
      return kBadValue;
    }
    exp_digits = c.take_digits();
    if (exp_digits.empty()) return kBadValue;
  }
  if (!c.at_value_end()) return kBadValue;
  if (digits == 0) {
    // gfortran stores the result of its failed conversion before reporting it.
    v = 0.0;
    return kBadValue;
  }
  v = to_double(negative, mantissa, exp_negative, exp_digits);
  return 0;
}

// INF, INFINITY, NAN or NAN(...) where the parentheses hold no separator.
int parse_inf_nan(Cursor& c, bool negative, double& v) {
  const std::size_t begin = c.i;
  while (!c.at_end() && is_letter(c.peek())) ++c.i;
  const std::string_view word = c.s.substr(begin, c.i - begin);
  double x = 0.0;
  if (equals_nocase(word, "inf") || equals_nocase(word, "infinity")) {
    x = std::numeric_limits<double>::infinity();
  } else if (equals_nocase(word, "nan")) {
    x = std::numeric_limits<double>::quiet_NaN();
    if (c.accept('(')) {
      while (!c.at_value_end() && c.peek() != ')') ++c.i;
      if (!c.accept(')')) return kBadValue;
    }
  } else {
    return kBadValue;
  }
  if (!c.at_value_end()) return kBadValue;
  v = std::copysign(x, negative ? -1.0 : 1.0);
  return 0;
}

// ---- character ----

// Quoted string after its opening quote q, up to the closing one.
std::string take_quoted(Cursor& c, char q) {
  std::string out;
  while (!c.at_end()) {
    const char ch = c.peek();
    ++c.i;
    if (ch == q && !c.accept(q)) break;
    // Line ends inside a quoted value belong to no character of it.
    if (ch == '\r' || ch == '\n') continue;
    out += ch;
  }
  return out;
}

}  // namespace

int read_int(std::string_view s, std::int32_t& v) {
  Cursor c{s};
  const Item item = begin_item(c);
  if (item != Item::kValue) return status_of(item);
  return parse_int(c, v) ? 0 : kBadValue;
}

int read_real(std::string_view s, double& v) {
  Cursor c{s};
  const Item item = begin_item(c);
  if (item != Item::kValue) return status_of(item);
  const bool negative = c.accept_sign();
  if (c.at_end()) return kBadValue;
  const char first = lower(c.peek());
  if (first == 'i' || first == 'n') return parse_inf_nan(c, negative, v);
  return parse_decimal(c, negative, v);
}

int read_number(std::string_view s, double& v) {
  double x = v;
  const int status = read_real(s, x);
  if (status != 0) {
    if (status == kBadValue) v = x;  // the stored result of a failed conversion, as read_real leaves it
    return status;
  }
  if (!std::isfinite(x)) return kBadValue;
  v = x;
  return 0;
}

int read_logical(std::string_view s, logical& v) {
  Cursor c{s};
  const Item item = begin_item(c);
  if (item != Item::kValue) return status_of(item);
  c.accept('.');
  if (c.at_end()) return kBadValue;
  const char first = lower(c.peek());
  if (first != 't' && first != 'f') return kBadValue;
  // Whatever follows the letter up to a separator is not looked at.
  v = first == 't' ? 1 : 0;
  return 0;
}

int read_char(std::string_view s, std::string& v, std::size_t len) {
  Cursor c{s};
  const Item item = begin_item(c);
  if (item != Item::kValue) return status_of(item);
  const char q = c.peek();
  if (q == '\'' || q == '"') {
    ++c.i;
    std::string out = take_quoted(c, q);
    if (!c.at_value_end()) return kBadValue;
    out.resize(len, ' ');
    v = std::move(out);
    return 0;
  }
  const std::size_t begin = c.i;
  while (!c.at_value_end()) ++c.i;
  v = fpad(s.substr(begin, c.i - begin), len);
  return 0;
}

}  // namespace ld
