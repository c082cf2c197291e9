// The PSS2B stabiliser (layout in exc_family.hpp).
#include "exc_family.hpp"

namespace exc {
namespace {

using blocks::margin;

// Parameter, signal and lag positions are 0-based offsets from p0, sig and dyn.
enum Prm { speedinput = 0, TW1, TW2, T6, TW3, TW4, T7, KS2, KS3, T8, T9, KS1, T1, T2, T3, T4, T10, T11, VS1MIN,
           VS1MAX, VS2MIN, VS2MAX, VSTMIN, VSTMAX };
enum Signal { u1 = 0, u1L, a1, a2, a3, u2, u2L, b1, b2, b3, c0, c1, c2, c3, c4, c5, d0, d1, d2, d3, VST };
enum Lag { w1 = 0, w2, w3, w4, l_c1, l_d1, l_d2, l_d3 };

struct View {
  const Pss2b& b;
  Args& a;
  double k(std::int32_t i) const { return a.p(b.p0 + i); }
  double& s(std::int32_t i) const { return a.x(b.sig + i); }
  double& d(std::int32_t i) const { return a.x(b.dyn + i); }
  // Input 1 is the speed (speedinput 1) or the power (2); input 2 the other.
  double input1() const { return option(k(speedinput), 2.0) * a.P() + option(k(speedinput), 1.0) * a.w(); }
  double input2() const { return option(k(speedinput), 1.0) * a.P() + option(k(speedinput), 2.0) * a.w(); }
};

}  // namespace

bool Pss2b::init(Args& a) const {
  const View v{*this, a};
  // Everything starts at 0 before the inputs are placed, so the signals not set here, such as the
  // washout outputs, stay at 0.
  for (std::int32_t i = 0; i <= VST; ++i) v.s(i) = 0.0;
  for (std::int32_t i = 0; i <= l_d3; ++i) v.d(i) = 0.0;
  // The limited inputs start at the raw inputs, even beyond their limits.
  v.s(u1) = v.s(u1L) = v.d(w1) = v.input1();
  v.s(u2) = v.s(u2L) = v.d(w3) = v.input2();
  // Each limiter is judged on its raw input, so a start beyond the limits shows at once in z.
  a.z(z) = blocks::initial_windup(v.s(u1), v.k(VS1MIN), v.k(VS1MAX), margin);
  a.z(z + 1) = blocks::initial_windup(v.s(u2), v.k(VS2MIN), v.k(VS2MAX), margin);
  a.z(z + 2) = blocks::initial_windup(0.0, v.k(VSTMIN), v.k(VSTMAX), margin);
  differential(a, eq + 2, dyn + w1, v.k(TW1));
  differential(a, eq + 4, dyn + w2, v.k(TW2));
  // a3 is a lag of a2 with T6 (equation 6), and b3 is a lag of KS2 b2 with T7 (equation 13).
  differential(a, eq + 6, sig + a3, v.k(T6));
  differential(a, eq + 9, dyn + w3, v.k(TW3));
  differential(a, eq + 11, dyn + w4, v.k(TW4));
  differential(a, eq + 13, sig + b3, v.k(T7));
  differential(a, eq + 15, dyn + l_c1, v.k(T9));
  // Four identical T9 lags, equations 17 to 20, carry c1 through c2, c3, c4 and c5 in turn.
  for (std::int32_t i = 0; i < 4; ++i) differential(a, eq + 17 + i, sig + c2 + i, v.k(T9));
  differential(a, eq + 22, dyn + l_d1, v.k(T2));
  differential(a, eq + 24, dyn + l_d2, v.k(T4));
  differential(a, eq + 26, dyn + l_d3, v.k(T11));
  return true;
}

void Pss2b::residuals(Args& a) const {
  const View v{*this, a};
  const auto f = [&](std::int32_t i) -> double& { return a.f(eq + i); };
  f(0) = v.s(u1) - v.input1();
  f(1) = blocks::limited(a.z(z), v.s(u1L), v.s(u1L) - v.s(u1), v.k(VS1MIN), v.k(VS1MAX));
  // Two washouts run in series, TW1 then TW2, each with a lag state that equals its input at rest.
  f(2) = v.s(u1L) - v.d(w1);
  f(3) = blocks::washout_output(v.s(u1L), v.d(w1), v.s(a1), v.k(TW1));
  f(4) = v.s(a1) - v.d(w2);
  f(5) = blocks::washout_output(v.s(a1), v.d(w2), v.s(a2), v.k(TW2));
  f(6) = v.s(a2) - v.s(a3);
  f(7) = v.s(u2) - v.input2();
  f(8) = blocks::limited(a.z(z + 1), v.s(u2L), v.s(u2L) - v.s(u2), v.k(VS2MIN), v.k(VS2MAX));
  f(9) = v.s(u2L) - v.d(w3);
  f(10) = blocks::washout_output(v.s(u2L), v.d(w3), v.s(b1), v.k(TW3));
  f(11) = v.s(b1) - v.d(w4);
  f(12) = blocks::washout_output(v.s(b1), v.d(w4), v.s(b2), v.k(TW4));
  f(13) = v.k(KS2) * v.s(b2) - v.s(b3);
  // The junction adds a3 and KS3 times b3; equation 21 subtracts b3 again from c5.
  f(14) = v.s(c0) - v.s(a3) - v.k(KS3) * v.s(b3);
  f(15) = v.s(c0) - v.d(l_c1);
  f(16) = blocks::lead_lag_output(v.s(c0), v.d(l_c1), v.s(c1), v.k(T8), v.k(T9));
  for (std::int32_t i = 0; i < 4; ++i) f(17 + i) = v.s(c1 + i) - v.s(c2 + i);
  f(21) = v.s(d0) - v.s(c5) + v.s(b3);
  f(22) = v.s(d0) - v.d(l_d1);
  // The first lead-lag of the output chain carries the gain KS1.
  f(23) = blocks::lead_lag_output(v.s(d0), v.d(l_d1), v.s(d1), v.k(T1), v.k(T2), v.k(KS1));
  f(24) = v.s(d1) - v.d(l_d2);
  f(25) = blocks::lead_lag_output(v.s(d1), v.d(l_d2), v.s(d2), v.k(T3), v.k(T4));
  f(26) = v.s(d2) - v.d(l_d3);
  f(27) = blocks::lead_lag_output(v.s(d2), v.d(l_d3), v.s(d3), v.k(T10), v.k(T11));
  f(28) = blocks::limited(a.z(z + 2), v.s(VST), v.s(VST) - v.s(d3), v.k(VSTMIN), v.k(VSTMAX));
}

void Pss2b::update(Args& a) const {
  const View v{*this, a};
  // u1, u2 and d3 are the raw inputs of the three limiters.
  blocks::update_windup(a.z(z), v.s(u1), v.k(VS1MIN), v.k(VS1MAX), margin);
  blocks::update_windup(a.z(z + 1), v.s(u2), v.k(VS2MIN), v.k(VS2MAX), margin);
  blocks::update_windup(a.z(z + 2), v.s(d3), v.k(VSTMIN), v.k(VSTMAX), margin);
}

}  // namespace exc
