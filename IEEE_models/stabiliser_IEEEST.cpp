// The IEEEST stabiliser of SEXS_IEEEST, ST1A_IEEEST and ST1A_IEEEST_MAXEX2
// (layout in exc_family.hpp).
#include "exc_family.hpp"

namespace exc {
namespace {

// Parameter, signal and lag positions are 0-based offsets from p0, sig and dyn.
enum Prm { speedinput = 0, A1, A2, A3, A4, A5, A6, T1, T2, T3, T4, T5, T6, KS, L1, L2, KS4, TW4 };
enum Signal { VSI1 = 0, VSI3, VSI4_0, VSI4, VS1, VS2, VS3, VS4, VS5, VS6, VS };
enum Lag { xw4 = 0, w1, w2, w3, w4, xl4, xl5, xw6 };

struct View {
  const Ieeest& b;
  Args& a;
  double k(std::int32_t i) const { return a.p(b.p0 + i); }
  double& s(std::int32_t i) const { return a.x(b.sig + i); }
  double& d(std::int32_t i) const { return a.x(b.dyn + i); }
  // min_first decides which of L1 and L2 is the lower limit.
  double lo() const { return b.min_first ? k(L1) : k(L2); }
  double hi() const { return b.min_first ? k(L2) : k(L1); }
  // The first filter has its two leading coefficients at zero, followed by A1 and A2. The second
  // takes A5, A6, A3 and A4 in that order.
  blocks::Filter2 first() const { return {0.0, 0.0, k(A1), k(A2)}; }
  blocks::Filter2 second() const { return {k(A5), k(A6), k(A3), k(A4)}; }
};

}  // namespace

bool Ieeest::init(Args& a) const {
  const View v{*this, a};
  if (!a.derivative_defined(v.k(KS4), v.k(TW4), "TW4")) return false;
  // The last derivative block has gain KS T5 and time constant T6, and both derivative blocks must
  // be defined.
  if (!a.derivative_defined(v.k(KS) * v.k(T5), v.k(T6), "T6")) return false;
  const double si = v.k(speedinput);
  // The speedinput option picks the signal: 1 for speed deviation, 3 for power, 4 for speed
  // through the KS4/TW4 derivative.
  v.s(VSI1) = option(si, 1.0) * (a.w() - 1.0);
  v.s(VSI3) = option(si, 3.0) * a.P();
  v.s(VSI4_0) = option(si, 4.0) * a.w();
  // The derivative of a steady speed is 0, and its lag state starts at the speed itself.
  v.d(xw4) = v.s(VSI4_0);
  v.s(VSI4) = 0.0;
  const double u0 = v.s(VSI1) + v.s(VSI3);
  // Every stage up to VS5 starts at u0, while each filter's state comes from its own initial_w1.
  v.s(VS1) = v.s(VS2) = v.s(VS3) = v.s(VS4) = v.s(VS5) = u0;
  // VS6 is the derivative output of a steady signal, so it and the limited VS both start at 0.
  v.s(VS6) = v.s(VS) = 0.0;
  v.d(w1) = v.first().initial_w1(u0);
  v.d(w3) = v.second().initial_w1(u0);
  v.d(w2) = v.d(w4) = 0.0;
  v.d(xl4) = v.d(xl5) = v.d(xw6) = u0;

  differential(a, eq + 3, dyn + xw4, v.k(TW4));
  // Each filter sets the types and constants of its three equations: eq+6 to eq+8 and eq+9 to
  // eq+11.
  v.first().equations(dyn + w1, &a.T(eq + 6), &a.C(eq + 6));
  v.second().equations(dyn + w3, &a.T(eq + 9), &a.C(eq + 9));
  differential(a, eq + 12, dyn + xl4, v.k(T2));
  differential(a, eq + 14, dyn + xl5, v.k(T4));
  differential(a, eq + 16, dyn + xw6, v.k(T6));
  a.z(z) = blocks::initial_windup(0.0, v.lo(), v.hi(), margin);
  return true;
}

void Ieeest::residuals(Args& a) const {
  const View v{*this, a};
  const double si = v.k(speedinput);
  a.f(eq) = v.s(VSI1) - option(si, 1.0) * (a.w() - 1.0);
  a.f(eq + 1) = v.s(VSI3) - option(si, 3.0) * a.P();
  a.f(eq + 2) = v.s(VSI4_0) - option(si, 4.0) * a.w();
  a.f(eq + 3) = v.s(VSI4_0) - v.d(xw4);
  a.f(eq + 4) = blocks::derivative_output(v.s(VSI4_0), v.d(xw4), v.s(VSI4), v.k(KS4), v.k(TW4));
  a.f(eq + 5) = v.s(VS1) - v.s(VSI1) - v.s(VSI3) - v.s(VSI4);
  v.first().residuals(v.s(VS1), v.d(w1), v.d(w2), v.s(VS2), &a.f(eq + 6));
  v.second().residuals(v.s(VS2), v.d(w3), v.d(w4), v.s(VS3), &a.f(eq + 9));
  a.f(eq + 12) = v.s(VS3) - v.d(xl4);
  a.f(eq + 13) = blocks::lead_lag_output(v.s(VS3), v.d(xl4), v.s(VS4), v.k(T1), v.k(T2));
  a.f(eq + 14) = v.s(VS4) - v.d(xl5);
  a.f(eq + 15) = blocks::lead_lag_output(v.s(VS4), v.d(xl5), v.s(VS5), v.k(T3), v.k(T4));
  a.f(eq + 16) = v.s(VS5) - v.d(xw6);
  a.f(eq + 17) = blocks::derivative_output(v.s(VS5), v.d(xw6), v.s(VS6), v.k(KS) * v.k(T5), v.k(T6));
  a.f(eq + 18) = blocks::limited(a.z(z), v.s(VS), v.s(VS) - v.s(VS6), v.lo(), v.hi());
}

void Ieeest::update(Args& a) const {
  const View v{*this, a};
  blocks::update_windup(a.z(z), v.s(VS6), v.lo(), v.hi(), margin);
}

}  // namespace exc
