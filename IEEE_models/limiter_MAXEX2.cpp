// The MAXEX2 over-excitation limiter (layout in exc_family.hpp).
#include "exc_family.hpp"

namespace exc {
namespace {

using blocks::margin;

// Parameter offsets from p0. The three (IFD, TIME) pairs are the breakpoints used by allowance.
enum Prm { IC = 0, IFDrated, IFD1, TIME1, IFD2, TIME2, IFD3, TIME3, IFDDES, KMX, VLOW };
enum Signal { ifdmes = 0, ifdref, flag, ifderr, VOEL };
enum Discrete { zt = 0, zr, zo };
constexpr double pickup_reference = 99.0;  // IFDPL: a reference that never limits

struct View {
  const Maxex2& b;
  Args& a;
  double k(std::int32_t i) const { return a.p(b.p0 + i); }
  double& s(std::int32_t i) const { return a.x(b.sig + i); }
  std::int32_t& z(std::int32_t i) const { return a.z(b.z + i); }
  // The integrator's time constant 1/KMX: below the bypass threshold (or
  // negative) VOEL follows the error algebraically.
  double T() const { return 1.0 / k(KMX); }
  double measured() const { return option(k(IC), 1.0) * a.ifd() + option(k(IC), 0.0) * a.x(1); }
};

}  // namespace

// Returns the allowed time for measured current m by straight-line interpolation. Above IFD3 it
// gives TIME3, and at or below IFD1 it gives none. Example: IFD2 = 1.1, TIME2 = 60, IFD3 = 1.2,
// TIME3 = 10 and m = 1.15 give 60 + 0.05·(−50)/0.1 = 35.
std::optional<double> Maxex2::allowance(const Args& a, double m) const {
  const auto k = [&](std::int32_t i) { return a.p(p0 + i); };
  // Straight lines between the three points; an empty segment (equal
  // levels) is never chosen, so none divides by zero.
  if (m > k(IFD3)) return k(TIME3);
  if (m > k(IFD2)) return k(TIME2) + (m - k(IFD2)) * (k(TIME3) - k(TIME2)) / (k(IFD3) - k(IFD2));
  if (m > k(IFD1)) return k(TIME1) + (m - k(IFD1)) * (k(TIME2) - k(TIME1)) / (k(IFD2) - k(IFD1));
  return std::nullopt;
}

// Fails when KMX is zero. Measurement and reference start equal, so the error and VOEL start at 0.
// The timer and reference switches start reset at −1. The output starts held at VLOW when VLOW is
// not below −margin, because VOEL = 0 would then not lie above the lower limit.
bool Maxex2::init(Args& a) const {
  const View v{*this, a};
  if (!a.nonzero(v.k(KMX), "KMX")) return false;
  a.p(derived) = v.k(IFDDES);
  a.p(derived + 1) = pickup_reference;
  v.s(ifdmes) = v.s(ifdref) = v.measured();
  v.s(ifderr) = v.s(flag) = v.s(VOEL) = 0.0;
  a.x(timer) = 0.0;
  v.z(zt) = -1;
  v.z(zr) = -1;
  v.z(zo) = -v.k(VLOW) < margin ? -1 : 0;
  a.C(eq + 2) = 1.0;
  if (!blocks::bypassed(v.T())) a.C(eq + 5) = v.T();
  a.T(eq + 5) = blocks::limited_integrator_eqtyp(v.z(zo), sig + VOEL, v.T());
  return true;
}

void Maxex2::residuals(Args& a) const {
  const View v{*this, a};
  a.f(eq) = v.s(ifdmes) - v.measured();
  // flag is 1 only once the timer has expired (zt is 1).
  a.f(eq + 1) = v.z(zt) == 1 ? v.s(flag) - 1.0 : v.s(flag);
  // Timer: held at 0 while idle (zt is −1), counting at rate 1 while zt is 0, and frozen once
  // expired.
  a.f(eq + 2) = v.z(zt) == -1 ? a.x(timer) : (v.z(zt) == 0 ? 1.0 : 0.0);
  // The reference drops to IFDDES once zr is 1. Until then it stays at the non-limiting value.
  a.f(eq + 3) = v.s(ifdref) - (v.z(zr) == 1 ? a.p(derived) : a.p(derived + 1));
  a.f(eq + 4) = v.s(ifdref) - v.s(ifdmes) - v.s(ifderr);
  a.f(eq + 5) = blocks::limited_integrator(v.z(zo), v.s(VOEL), v.s(ifderr), v.k(VLOW), 0.0, v.T());
}

void Maxex2::update(Args& a) const {
  const View v{*this, a};
  // The timer runs first so that update_reference sees this step's flag, and the integrator comes
  // last.
  a.T(eq + 2) = update_timer(v.z(zt), v.s(ifdmes), v.k(IFD1), a.x(timer), timer,
                             [&](double m) { return allowance(a, m); });
  update_reference(v.z(zr), v.s(flag));
  blocks::update_limited_integrator(v.z(zo), v.s(VOEL), v.s(ifderr), v.k(VLOW), 0.0, v.T(), margin);
  a.T(eq + 5) = blocks::limited_integrator_eqtyp(v.z(zo), sig + VOEL, v.T());
}

}  // namespace exc
