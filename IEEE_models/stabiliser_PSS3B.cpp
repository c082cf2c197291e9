// The PSS3B stabiliser in its three forms (layout in exc_family.hpp).
#include "exc_family.hpp"

namespace exc {
namespace {

using blocks::bypassed;
using blocks::margin;

// Positions up to TW2 are shared by all forms, and View works out the rest.
enum Prm { speedinput = 0, T1, KS1, TW1, T2, KS2, TW2 };
enum Signal { in1 = 0, m1, y1, in2, m2, y2, sum, y3, f1, f2, VST };
enum Lag { l1 = 0, l2, l3, w1, w2, w3, w4 };
using Form = Pss3b::Form;

struct View {
  const Pss3b& b;
  Args& a;
  double k(std::int32_t i) const { return a.p(b.p0 + i); }
  double& s(std::int32_t i) const { return a.x(b.sig + i); }
  double& d(std::int32_t i) const { return a.x(b.dyn + i); }
  // Positions after TW2 shift with the form's extra parameters.
  double KS() const { return b.form == Form::Gain ? k(7) : 1.0; }
  double TW3() const { return k(b.form == Form::Gain ? 8 : 7); }
  double TW4() const { return b.form == Form::A ? 0.0 : k(b.form == Form::Gain ? 9 : 8); }
  std::int32_t first_A() const { return b.form == Form::A ? 8 : (b.form == Form::B ? 9 : 10); }
  double A(std::int32_t n) const { return k(first_A() + n - 1); }
  // Example: in form B, A(9) sits at position 9 + 9 - 1 = 17.
  double VSTMIN() const { return A(9); }
  double VSTMAX() const { return A(10); }
  double input1() const {
    const double si = k(speedinput);
    // The gain form takes power under speedinput 3 and speed under 4. The other forms swap speed
    // and power between the two inputs with speedinput 1 or 2.
    if (b.form == Form::Gain) return option(si, 3.0) * a.P();
    return option(si, 2.0) * a.P() + option(si, 1.0) * a.w();
  }
  double input2() const {
    const double si = k(speedinput);
    if (b.form == Form::Gain) return option(si, 4.0) * a.w();
    return option(si, 1.0) * a.P() + option(si, 2.0) * a.w();
  }
  // Washout of a channel: KS TW s/(1+s TW) in forms A and B (a small TW
  // removes the branch), KS s TW/(1+s TW) in the gain form.
  double washout(double u, double xl, double y, double K, double T) const {
    const double g = b.form == Form::Gain ? K : K * T;
    // With a bypassed T the output is just g times u, with no lag term.
    return bypassed(T) ? g * u - y : g * (u - xl) - y;
  }
  double third(double u, double xl, double y) const {
    // Form A's third block is a washout of gain TW3, reduced to TW3 u when TW3 is bypassed. The
    // other forms use a derivative block with gain KS TW3 and time constant TW4.
    if (b.form == Form::A) return bypassed(TW3()) ? TW3() * u - y : TW3() * (u - xl) - y;
    return blocks::derivative_output(u, xl, y, KS() * TW3(), TW4());
  }
  // This is the third block's lag constant: TW3 in form A, TW4 otherwise.
  double third_T() const { return b.form == Form::A ? TW3() : TW4(); }
};

// The filter of form A, (A2/A4)(s^2 + A1 s + A4)/(s^2 + A3 s + A4), written
// through 1/A4 and the ratios to A4; its order drops when 1/A4 and then
// A3/A4 fall below the bypass threshold.
struct ReciprocalFilter {
  double a1, a2, a3, a4;
  void residuals(double u, double w1, double w2, double y, double* f) const {
    const double r = 1.0 / a4;
    // The filter is full second order when 1/A4 is not bypassed, and first order through w1 when
    // only A3/A4 remains. Otherwise it is a pure gain A2/A4, with both states held at 0.
    if (!bypassed(r)) {
      f[0] = w2;
      f[1] = u / a4 - w1 - (a3 / a4) * w2;
      f[2] = (a2 / a4) * r * (u / a4 + w2 * (a1 - a3) / a4) - y / (a4 * a4);
    } else if (!bypassed(a3 / a4)) {
      f[0] = u - w1;
      f[1] = w2;
      f[2] = (a2 / a4) * (u * a1 / a4 + w1 * (a3 - a1) / a4) - (a3 / a4) * y;
    } else {
      f[0] = w1;
      f[1] = w2;
      f[2] = (a2 / a4) * u - y;
    }
  }
  // This returns the w1 at which the filter rests under a constant input u, matching the branch
  // that residuals picks.
  double initial_w1(double u) const {
    if (!bypassed(1.0 / a4)) return u / a4;
    return !bypassed(a3 / a4) ? u : 0.0;
  }
  void equations(std::int32_t k, std::int32_t* eqtyp, double* eqtc) const {
    // Types are cleared first, so a reduced order leaves its unused equations at type 0.
    eqtyp[0] = eqtyp[1] = eqtyp[2] = 0;
    if (!bypassed(1.0 / a4)) {
      eqtyp[0] = k, eqtc[0] = 1.0;
      eqtyp[1] = k + 1, eqtc[1] = 1.0 / a4;
    } else if (!bypassed(a3 / a4)) {
      eqtyp[0] = k, eqtc[0] = a3 / a4;
    }
  }
};

// The two filters of the form, from the parameters A1..A8.
template <class Fn>
void with_filters(const View& v, Fn fn) {
  // The lambda is generic, so the same body serves both filter types.
  if (v.b.form == Form::A) {
    fn(ReciprocalFilter{v.A(1), v.A(2), v.A(3), v.A(4)}, ReciprocalFilter{v.A(5), v.A(6), v.A(7), v.A(8)});
  } else {
    fn(blocks::Filter2{v.A(1), v.A(2), v.A(3), v.A(4)}, blocks::Filter2{v.A(5), v.A(6), v.A(7), v.A(8)});
  }
}

}  // namespace

bool Pss3b::init(Args& a) const {
  const View v{*this, a};
  // Form A divides by A4, while the other forms need the KS TW3/TW4 derivative to be defined.
  if (form == Form::A && !a.nonzero(v.A(4), "A4")) return false;
  if (form != Form::A && !a.derivative_defined(v.KS() * v.TW3(), v.TW4(), "TW4")) return false;
  for (std::int32_t i = 0; i <= VST; ++i) v.s(i) = 0.0;
  for (std::int32_t i = 0; i <= w4; ++i) v.d(i) = 0.0;
  // Both channels start at rest with each lag equal to its input, so the washout outputs, their
  // sum and the filter inputs start at 0.
  v.s(in1) = v.s(m1) = v.d(l1) = v.input1();
  v.s(in2) = v.s(m2) = v.d(l2) = v.input2();
  differential(a, eq + 1, sig + m1, v.k(T1));
  differential(a, eq + 2, dyn + l1, v.k(TW1));
  differential(a, eq + 5, sig + m2, v.k(T2));
  differential(a, eq + 6, dyn + l2, v.k(TW2));
  differential(a, eq + 9, dyn + l3, v.third_T());
  with_filters(v, [&](const auto& first, const auto& second) {
    // The filters therefore start from input 0.
    v.d(w1) = first.initial_w1(0.0);
    v.d(w3) = second.initial_w1(0.0);
    first.equations(dyn + w1, &a.T(eq + 11), &a.C(eq + 11));
    second.equations(dyn + w3, &a.T(eq + 14), &a.C(eq + 14));
  });
  // The output limiter is judged from 0 at start.
  a.z(z) = blocks::initial_windup(0.0, v.VSTMIN(), v.VSTMAX(), margin);
  return true;
}

void Pss3b::residuals(Args& a) const {
  const View v{*this, a};
  const auto f = [&](std::int32_t i) -> double& { return a.f(eq + i); };
  f(0) = v.s(in1) - v.input1();
  f(1) = v.s(in1) - v.s(m1);
  f(2) = v.s(m1) - v.d(l1);
  f(3) = v.washout(v.s(m1), v.d(l1), v.s(y1), v.k(KS1), v.k(TW1));
  f(4) = v.s(in2) - v.input2();
  f(5) = v.s(in2) - v.s(m2);
  f(6) = v.s(m2) - v.d(l2);
  f(7) = v.washout(v.s(m2), v.d(l2), v.s(y2), v.k(KS2), v.k(TW2));
  f(8) = v.s(sum) - v.s(y1) - v.s(y2);
  f(9) = v.s(sum) - v.d(l3);
  f(10) = v.third(v.s(sum), v.d(l3), v.s(y3));
  with_filters(v, [&](const auto& first, const auto& second) {
    first.residuals(v.s(y3), v.d(w1), v.d(w2), v.s(f1), &f(11));
    second.residuals(v.s(f1), v.d(w3), v.d(w4), v.s(f2), &f(14));
  });
  f(17) = blocks::limited(a.z(z), v.s(VST), v.s(VST) - v.s(f2), v.VSTMIN(), v.VSTMAX());
}

void Pss3b::update(Args& a) const {
  const View v{*this, a};
  blocks::update_windup(a.z(z), v.s(f2), v.VSTMIN(), v.VSTMAX(), margin);
}

}  // namespace exc
