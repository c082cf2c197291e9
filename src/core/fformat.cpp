#include "core/fformat.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Digits come from std::to_chars with an explicit precision, which rounds
// the exact binary value correctly (ties to even) just as the C library that
// gfortran formats through does; the functions here only lay them out.

namespace ff {
namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(std::max(w, 0)), '*'); }

// A blank field of width w whose last len columns the caller fills from the
// returned pointer on.
char* right_slot(std::string& out, int w, int len) {
  out.assign(static_cast<std::size_t>(w), ' ');
  return out.data() + (w - len);
}

char* put(char* p, std::string_view s) { return std::copy(s.begin(), s.end(), p); }

// Text right-justified in w columns (w == 0: as is), asterisks if too long.
std::string right(std::string_view s, int w) {
  const int len = static_cast<int>(s.size());
  if (w == 0) return std::string(s);
  if (len > w) return stars(w);
  std::string out;
  put(right_slot(out, w, len), s);
  return out;
}

std::string nonfinite(double v, int w) {
  if (std::isnan(v)) return right("NaN", w);
  if (std::signbit(v)) return right(w >= 9 ? "-Infinity" : "-Inf", w);
  return right(w >= 8 ? "Infinity" : "Inf", w);
}

// A double's exact decimal expansion has at most 767 significant digits;
// beyond that every digit is zero, so longer requests are padded, not
// computed.
constexpr int kMaxSig = 780;

// A magnitude rounded to a number of significant digits: d1.d2d3... x 10^x.
struct Rounded {
  char buf[kMaxSig + 16];
  int n = 0;  // digits held in buf, without the point
  int x = 0;
  char at(int i) const { return i < n ? buf[i] : '0'; }
};

void round_sig(double a, int sig, Rounded& r) {
  sig = std::clamp(sig, 1, kMaxSig);
  const auto res = std::to_chars(r.buf, r.buf + sizeof r.buf, a,
                                 std::chars_format::scientific, sig - 1);
  // res spans "d.ddde+XX", or "de+XX" for a single digit.
  const char* e = std::find(r.buf, res.ptr, 'e');
  const char* p = e + 1;
  if (*p == '+') ++p;
  std::from_chars(p, res.ptr, r.x);
  if (sig > 1) std::memmove(r.buf + 1, r.buf + 2, static_cast<std::size_t>(sig - 1));
  r.n = sig;
}

int floor3(int x) { return x >= 0 ? x / 3 * 3 : -((-x + 2) / 3 * 3); }

int count_digits(int v) {
  int n = 1;
  while (v >= 10) v /= 10, ++n;
  return n;
}

// Width of the exponent part, or -1 when x does not fit: E+dd up to 99,
// +ddd without the letter up to 999; with Ee, E+ and exactly e digits.
int exp_width(int x, int e) {
  const int ax = std::abs(x);
  if (e > 0) return count_digits(ax) <= e ? e + 2 : -1;
  return ax <= 999 ? 4 : -1;
}

char* put_exp(char* p, int x, int e) {
  const int ax = std::abs(x);
  int nd = 3;
  if (e > 0 || ax <= 99) {
    *p++ = 'E';
    nd = e > 0 ? e : 2;
  }
  *p++ = x < 0 ? '-' : '+';
  int q = ax;
  for (int i = nd - 1; i >= 0; --i, q /= 10) p[i] = static_cast<char>('0' + q % 10);
  return p + nd;
}

// [-][0]<before digits>.<d digits><exponent x> right-justified in w. The
// optional zero exists only when no digit precedes the point (E form) and
// is written whenever it fits.
std::string exp_field(bool neg, const Rounded& r, int before, int d, int x, int e, int w) {
  const int ew = exp_width(x, e);
  if (ew < 0) return stars(w);
  int len = neg + before + 1 + d + ew;
  const bool zero = before == 0 && len < w;
  len += zero;
  if (len > w) return stars(w);
  std::string out;
  char* p = right_slot(out, w, len);
  if (neg) *p++ = '-';
  if (zero) *p++ = '0';
  for (int i = 0; i < before; ++i) *p++ = r.at(i);
  *p++ = '.';
  for (int i = 0; i < d; ++i) *p++ = r.at(before + i);
  put_exp(p, x, e);
  return out;
}

// E form of a magnitude already rounded to d significant digits.
std::string e_field(bool neg, double a, const Rounded& r, int d, int e, int w) {
  return exp_field(neg, r, 0, d, a == 0 ? 0 : r.x + 1, e, w);
}

// Fw.d of v followed by `trail` blanks; asterisks fill all w + trail
// columns, as a G field overflowing its F part does. w == 0 is F0.d.
std::string fixed(double v, int w, int d, int trail) {
  const double a = std::fabs(v);
  char stack[400];
  std::string spill;  // only for widths no report uses
  auto res = std::to_chars(stack, stack + sizeof stack, a, std::chars_format::fixed, d);
  std::string_view t(stack, static_cast<std::size_t>(res.ptr - stack));
  if (res.ec != std::errc{}) {
    spill.resize(static_cast<std::size_t>(d) + 400);
    res = std::to_chars(spill.data(), spill.data() + spill.size(), a, std::chars_format::fixed, d);
    t = std::string_view(spill.data(), static_cast<std::size_t>(res.ptr - spill.data()));
  }
  const std::string_view ip = t.substr(0, t.find('.'));  // d == 0: no point in t
  const std::string_view fp = d > 0 ? t.substr(ip.size() + 1) : std::string_view{};
  const bool neg = std::signbit(v);
  int len = neg + static_cast<int>(ip.size()) + 1 + d;
  const bool drop0 = ip == "0" && d > 0 && (w == 0 || len > w);
  len -= drop0;
  if (w > 0 && len > w) return stars(w + trail);
  const int fw = w > 0 ? w : len;
  std::string out;
  char* p = right_slot(out, fw + trail, len + trail);
  if (neg) *p++ = '-';
  if (!drop0) p = put(p, ip);
  *p++ = '.';
  put(p, fp);
  return out;
}

// 10**n built as gfortran builds its G-editing bounds: n products of ten,
// so the bounds carry the same binary rounding as gfortran's.
double pow10_by_products(int n) {
  double p = 1.0;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// Digits before the point when gfortran's Gw.d edits m > 0 in F form, or -1
// for the E form. gfortran does not test the rounded decimal value against
// [0.1, 10**d): it compares m in binary with 10**k * (1 - 0.5/10**d), a
// bound that is itself rounded, so a value just under a decimal boundary
// such as 0.95 (0.9499999...) counts as reaching it: G9.1 prints "1.",
// though 0.95 rounds to 0.9.
int g_int_digits(double m, int d) {
  const double p = pow10_by_products(d);
  const double scale = 1 - 0.5 / p;
  if (m < 0.1 * scale || 0.5 >= p - m) return -1;
  int k = 0;
  while (k < d && m >= pow10_by_products(k) * scale) ++k;
  return k;
}

// The decimal exponent on which EN editing bases its number of significant
// digits, found the way gfortran finds it: the exponent of a rounded to one
// digit, less one when that digit is a 1 carried over from 9.5...9.9 as
// judged by a * 10**-e - 1 < 0 in binary. That test misjudges values just
// under a power of ten (their product rounds to 1) and subnormals (10**-e
// overflows), which is why gfortran prints, e.g., EN40.23 of 1e-12 as
// 999.99999999999997988664800E-15 and EN19.0 of 9.63e-321 as 9.-321.
int en_exponent_guess(double a) {
  if (a == 0) return 0;
  Rounded r;
  round_sig(a, 1, r);
  if (r.buf[0] != '1') return r.x;
  const double scale = r.x > 0 ? 1.0 / pow10_by_products(r.x) : pow10_by_products(-r.x);
  volatile double scaled = a * scale;  // kept apart so no fused multiply-add skips its rounding
  return scaled - 1.0 < 0 ? r.x - 1 : r.x;
}

}  // namespace

std::string I(long long v, int w) { return I(v, w, 1); }

std::string I(long long v, int w, int m) {
  if (w < 0 || m < 0) return stars(w);
  const auto u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, u);
  const int nd = (u == 0 && m == 0) ? 0 : static_cast<int>(res.ptr - buf);
  const int digits = std::max(nd, m);
  const int len = (v < 0) + digits;
  if (len == 0) return std::string(w > 0 ? static_cast<std::size_t>(w) : 1, ' ');
  if (w > 0 && len > w) return stars(w);
  std::string out;
  char* p = right_slot(out, w > 0 ? w : len, len);
  if (v < 0) *p++ = '-';
  p = std::fill_n(p, digits - nd, '0');
  put(p, std::string_view(buf, static_cast<std::size_t>(nd)));
  return out;
}

std::string F(double v, int w, int d) {
  if (w < 0 || d < 0) return stars(w);
  if (!std::isfinite(v)) return nonfinite(v, w);
  return fixed(v, w, d, 0);
}

std::string E(double v, int w, int d, int e) {
  if (w <= 0 || d <= 0) return stars(w);
  if (!std::isfinite(v)) return nonfinite(v, w);
  const double a = std::fabs(v);
  Rounded r;
  round_sig(a, d, r);
  return e_field(std::signbit(v), a, r, d, e, w);
}

std::string ES(double v, int w, int d, int e) {
  if (w <= 0 || d < 0) return stars(w);
  if (!std::isfinite(v)) return nonfinite(v, w);
  Rounded r;
  round_sig(std::fabs(v), d + 1, r);
  return exp_field(std::signbit(v), r, 1, d, r.x, e, w);
}

std::string EN(double v, int w, int d, int e) {
  if (w <= 0 || d < 0) return stars(w);
  if (!std::isfinite(v)) return nonfinite(v, w);
  const double a = std::fabs(v);
  const int x0 = en_exponent_guess(a);
  Rounded r;
  round_sig(a, x0 - floor3(x0) + 1 + d, r);
  // Laid out by the exponent the rounding produced; where the guess was off
  // the digits are cut or padded with zeros rather than rounded again.
  const int x3 = floor3(r.x);
  return exp_field(std::signbit(v), r, r.x - x3 + 1, d, x3, e, w);
}

std::string G(double v, int w, int d, int e) {
  if (w <= 0 || d <= 0) return stars(w);
  if (!std::isfinite(v)) return nonfinite(v, w);
  const int n = e > 0 ? e + 2 : 4;
  if (w <= n) return stars(w);
  const double a = std::fabs(v);
  if (a == 0) return fixed(v, w - n, d - 1, n);
  if (const int k = g_int_digits(a, d); k >= 0) return fixed(v, w - n, d - k, n);
  Rounded r;
  round_sig(a, d, r);
  return e_field(std::signbit(v), a, r, d, e, w);
}

std::string X(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

std::string A(std::string_view s, int w) {
  if (w <= 0) return {};
  if (s.size() >= static_cast<std::size_t>(w)) return std::string(s.substr(0, static_cast<std::size_t>(w)));
  std::string out;
  put(right_slot(out, w, static_cast<int>(s.size())), s);
  return out;
}

std::string L(bool v, int w) {
  if (w <= 0) return {};
  std::string out(static_cast<std::size_t>(w), ' ');
  out.back() = v ? 'T' : 'F';
  return out;
}

// gfortran's list-directed integer is a separator blank and I11 for
// integer(4), I20 for integer(8); the widest value still leaves the blank.
std::string list_int(long long v) {
  const bool fits32 = v >= std::numeric_limits<std::int32_t>::min() &&
                      v <= std::numeric_limits<std::int32_t>::max();
  return I(v, fits32 ? 12 : 21);
}

// gfortran's list-directed real(8): a separator blank and 25 columns of
// G-like editing at 17 significant digits, with E+ddd exponents and one
// digit before the point in the exponent form. Every form is narrower than
// 26, so right-justifying in 26 columns supplies the separator.
std::string list_real(double v) {
  constexpr int kW = 26, kSig = 17, kExp = 3, kTrail = kExp + 2;
  if (!std::isfinite(v)) return nonfinite(v, kW);
  const double a = std::fabs(v);
  if (a == 0) return fixed(v, kW - kTrail, kSig - 1, kTrail);
  if (const int k = g_int_digits(a, kSig); k >= 0) return fixed(v, kW - kTrail, kSig - k, kTrail);
  Rounded r;
  round_sig(a, kSig, r);
  return exp_field(std::signbit(v), r, 1, kSig - 1, r.x, kExp, kW);
}

std::string list_str(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 1);
  out += ' ';
  out += s;
  return out;
}

}  // namespace ff
