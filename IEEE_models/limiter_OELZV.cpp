// The OELZV over-excitation limiter (layout in exc_family.hpp).
#include "exc_family.hpp"

namespace exc {
namespace {

using blocks::margin;

enum Prm { IFDTH = 0, IFDPL, KI, KP, KD, TD, VOELMAX, VOELMIN, IFD1, TIFD1, Tm = 30 };
enum Signal { ifdmes = 0, flag, ifdref, err, D, PI, sum, VOEL };
enum Lag { timer = 0, xd, integral };
enum Discrete { zt = 0, zr, zi, zo };

struct View {
  const Oelzv& b;
  Args& a;
  double k(std::int32_t i) const { return a.p(b.p0 + i); }
  double& s(std::int32_t i) const { return a.x(b.sig + i); }
  double& d(std::int32_t i) const { return a.x(b.dyn + i); }
  std::int32_t& z(std::int32_t i) const { return a.z(b.z + i); }
  // Limits of the integral: [0, VOELMAX] into the gate, [-0.95, 0] at the summing point.
  double i_lo() const { return b.summing_point ? -0.95 : 0.0; }
  double i_hi() const { return b.summing_point ? 0.0 : k(VOELMAX); }
};

}  // namespace

std::optional<double> Oelzv::allowance(const Args& a, double m) const {
  const auto ifd = [&](std::int32_t n) { return a.p(p0 + IFD1 + 2 * (n - 1)); };
  const auto time = [&](std::int32_t n) { return a.p(p0 + TIFD1 + 2 * (n - 1)); };
  if (m > ifd(11)) return time(11);
  // The segment found has ifd(k + 1) >= m > ifd(k): its width is never 0.
  for (std::int32_t k = 10; k >= 1; --k)
    if (m > ifd(k)) return time(k) + (m - ifd(k)) * (time(k + 1) - time(k)) / (ifd(k + 1) - ifd(k));
  return std::nullopt;
}

bool Oelzv::init(Args& a) const {
  const View v{*this, a};
  if (!a.derivative_defined(v.k(KD), v.k(TD), summing_point ? "TDoel" : "TD")) return false;
  const double i = a.ifd();
  v.s(ifdmes) = i;
  v.s(flag) = 0.0;
  v.d(timer) = 0.0;
  v.s(D) = 0.0;
  if (!summing_point) {
    v.s(ifdref) = v.k(IFDPL);
    v.s(err) = v.d(xd) = v.k(IFDPL) - i;
    v.s(PI) = v.s(sum) = v.k(KP) * v.s(err) + v.k(VOELMAX);
    v.s(VOEL) = v.k(VOELMAX);
    // The integral rests at a limit unless its input is zero; starting free
    // it holds VOELMAX, the value PI was given.
    const double rate = v.k(KI) * v.s(err);
    v.z(zi) = rate > 0.0 ? 1 : (rate < 0.0 ? -1 : 0);
    v.d(integral) = v.z(zi) == -1 ? 0.0 : v.k(VOELMAX);
    v.z(zo) = blocks::initial_windup(v.s(sum), v.k(VOELMIN), v.k(VOELMAX), margin);
  } else {
    // The reference starts at the measurement, so the controller starts at
    // rest; the first solution takes it to IFDPL.
    v.s(ifdref) = i;
    v.s(err) = v.d(xd) = 0.0;
    v.d(integral) = v.s(PI) = v.s(sum) = v.k(VOELMAX);
    v.s(VOEL) = 0.0;
    v.z(zi) = 0;
    v.z(zo) = v.k(VOELMAX) - v.k(VOELMIN) < margin ? -1 : 0;
  }
  v.z(zt) = -1;
  v.z(zr) = -1;
  differential(a, eq, sig + ifdmes, v.k(Tm));
  a.C(eq + 2) = 1.0;  // the timer counts seconds once it runs
  differential(a, eq + 5, dyn + xd, v.k(TD));
  differential(a, eq + 7, dyn + integral, 1.0);
  if (v.z(zi) != 0) a.T(eq + 7) = 0;
  return true;
}

void Oelzv::residuals(Args& a) const {
  const View v{*this, a};
  a.f(eq) = a.ifd() - v.s(ifdmes);
  a.f(eq + 1) = v.z(zt) == 1 ? v.s(flag) - 1.0 : v.s(flag);
  // Reset while idle, counting while the current is above IFD1, frozen once expired.
  a.f(eq + 2) = v.z(zt) == -1 ? v.d(timer) : (v.z(zt) == 0 ? 1.0 : 0.0);
  a.f(eq + 3) = v.s(ifdref) - (v.z(zr) == 1 ? v.k(IFDTH) : v.k(IFDPL));
  a.f(eq + 4) = v.s(ifdref) - v.s(ifdmes) - v.s(err);
  a.f(eq + 5) = v.s(err) - v.d(xd);
  a.f(eq + 6) = blocks::derivative_output(v.s(err), v.d(xd), v.s(D), v.k(KD), v.k(TD));
  a.f(eq + 7) = blocks::limited(v.z(zi), v.d(integral), v.k(KI) * v.s(err), v.i_lo(), v.i_hi());
  a.f(eq + 8) = v.k(KP) * v.s(err) + v.d(integral) - v.s(PI);
  a.f(eq + 9) = v.s(D) + v.s(PI) - v.s(sum);
  a.f(eq + 10) = blocks::limited(v.z(zo), v.s(VOEL), v.s(VOEL) - v.s(sum), v.k(VOELMIN), v.k(VOELMAX));
}

void Oelzv::update(Args& a) const {
  const View v{*this, a};
  a.T(eq + 2) = update_timer(v.z(zt), v.s(ifdmes), v.k(IFD1), v.d(timer), dyn + timer,
                             [&](double m) { return allowance(a, m); });
  update_reference(v.z(zr), v.s(flag));
  // Integral: non-windup, the upper limit tested first, no margin.
  std::int32_t& zint = v.z(zi);
  const double rate = v.k(KI) * v.s(err);
  if (zint == 0) {
    if (v.d(integral) > v.i_hi()) zint = 1;
    else if (v.d(integral) < v.i_lo()) zint = -1;
  } else if ((zint == 1 && rate < 0.0) || (zint == -1 && rate > 0.0)) {
    zint = 0;
  }
  a.T(eq + 7) = zint == 0 ? dyn + integral : 0;
  blocks::update_windup(v.z(zo), v.s(sum), v.k(VOELMIN), v.k(VOELMAX), margin);
}

}  // namespace exc
