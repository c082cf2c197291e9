// The PSS4B multi-band stabiliser (layout in exc_family.hpp).
#include "exc_family.hpp"

namespace exc {
namespace {

using blocks::margin;

// Offsets into the sig block. Bands start at band0 = 6 and use four slots each, so three bands
// fill 6..17, which puts sum at 18 and vothsg at 19; init zeroes all 20.
enum Signal { domega = 0, domegaLI, y1, y2, y3, domegaH, band0 = 6, sum = 18, vothsg = 19 };
// Offsets into the dyn block. Each band has two lag states starting at branch0, so the three bands
// fill 4..9; init zeroes all 10.
enum Lag { xa = 0, spare, xP, xq, branch0 = 4 };
// Each band has 11 parameters. kb skips H and 11 per band, so band 2's VMin is k(1 + 22 + 10) =
// k(33), just below VSTMax at 34.
enum Band { K1 = 0, K11, T1, T2, K2, K17, T7, T8, K, VMax, VMin };
constexpr std::int32_t H = 0, VSTMax = 34, VSTMin = 35;
// The speed transducer (1 - 0.001759 s)/(1 + 0.017823 s): unit gain in steady state.
constexpr double t_lag = 0.017823, t_in = 0.019582, t_lead = 0.001759;
constexpr double t_power = 0.0125;

struct View {
  const Pss4b& b;
  Args& a;
  double k(std::int32_t i) const { return a.p(b.p0 + i); }
  double kb(std::int32_t band, std::int32_t i) const { return k(1 + 11 * band + i); }
  double& s(std::int32_t i) const { return a.x(b.sig + i); }
  double& d(std::int32_t i) const { return a.x(b.dyn + i); }
  // Band outputs: branch 1, branch 2, before and after the limiter.
  double& out(std::int32_t band, std::int32_t i) const { return s(band0 + 4 * band + i); }
  // Bands 0 and 1 read the transducer output domegaLI; band 2 reads domegaH.
  double input(std::int32_t band) const { return band < 2 ? s(domegaLI) : s(domegaH); }
};

// Branch K (K0 + s T1) / (1 + s T2) with lag state xl, multiplied through by T2.
double branch(double u, double xl, double y, double K, double K0, double T1, double T2) {
  // In steady state xl equals u, so y = K (T1 u + (K0 T2 - T1) u) / T2 = K K0 u. This matches the
  // bypassed case.
  return blocks::bypassed(T2) ? K * K0 * u - y : K * (T1 * u + (K0 * T2 - T1) * xl) - T2 * y;
}

}  // namespace

bool Pss4b::init(Args& a) const {
  const View v{*this, a};
  for (std::int32_t i = 0; i < 20; ++i) v.s(i) = 0.0;
  for (std::int32_t i = 0; i < 10; ++i) v.d(i) = 0.0;
  // Priming xP with P makes P - xP zero. The washout outputs y1 and y2 then agree with the zeroed
  // signals.
  v.d(xP) = a.P();  // the power washout primed with the present power
  differential(a, eq + 1, dyn + xa, t_lag);
  differential(a, eq + 4, dyn + xP, 1.0);
  differential(a, eq + 6, dyn + xq, 1.0);
  differential(a, eq + 8, sig + y3, t_power);
  differential(a, eq + 9, sig + domegaH, 2.0 * v.k(H));
  for (std::int32_t band = 0; band < 3; ++band) {
    const std::int32_t e = eq + 10 + 6 * band, l = dyn + branch0 + 2 * band;
    differential(a, e, l, v.kb(band, T2));
    differential(a, e + 2, l + 1, v.kb(band, T8));
    // Every band output starts at zero, so each limiter is set up from a zero input.
    a.z(z + band) = blocks::initial_windup(0.0, v.kb(band, VMin), v.kb(band, VMax), margin);
  }
  a.z(z + 3) = blocks::initial_windup(0.0, v.k(VSTMin), v.k(VSTMax), margin);
  return true;
}

void Pss4b::residuals(Args& a) const {
  const View v{*this, a};
  a.f(eq) = a.w() - 1.0 - v.s(domega);
  a.f(eq + 1) = v.s(domega) - v.d(xa);
  a.f(eq + 2) = v.d(spare);
  // In steady state xa = domega. Since t_in = t_lag + t_lead (0.001759 + 0.017823 = 0.019582), the
  // residual gives domegaLI = domega.
  a.f(eq + 3) = -t_lead * v.s(domega) + t_in * v.d(xa) - t_lag * v.s(domegaLI);
  a.f(eq + 4) = a.P() - v.d(xP);
  // Two washouts in series: y1 = P - xP, then y2 = y1 - xq.
  a.f(eq + 5) = a.P() - v.d(xP) - v.s(y1);
  a.f(eq + 6) = v.s(y1) - v.d(xq);
  a.f(eq + 7) = v.s(y1) - v.d(xq) - v.s(y2);
  a.f(eq + 8) = v.s(y2) - v.s(y3);
  a.f(eq + 9) = -(v.s(y3) + v.s(domegaH));
  for (std::int32_t band = 0; band < 3; ++band) {
    const std::int32_t e = eq + 10 + 6 * band, l = dyn + branch0 + 2 * band;
    const double u = v.input(band);
    a.f(e) = u - a.x(l);
    a.f(e + 1) = branch(u, a.x(l), v.out(band, 0), v.kb(band, K1), v.kb(band, K11), v.kb(band, T1), v.kb(band, T2));
    a.f(e + 2) = u - a.x(l + 1);
    a.f(e + 3) =
        branch(u, a.x(l + 1), v.out(band, 1), v.kb(band, K2), v.kb(band, K17), v.kb(band, T7), v.kb(band, T8));
    a.f(e + 4) = (v.out(band, 0) - v.out(band, 1)) * v.kb(band, K) - v.out(band, 2);
    // out(band, 3) is out(band, 2) after the limiter, which uses this band's windup state z +
    // band.
    a.f(e + 5) = blocks::limited(a.z(z + band), v.out(band, 3), v.out(band, 3) - v.out(band, 2), v.kb(band, VMin),
                                 v.kb(band, VMax));
  }
  // The three limited band outputs are summed, then limited again into vothsg through z + 3.
  a.f(eq + 28) = v.out(0, 3) + v.out(1, 3) + v.out(2, 3) - v.s(sum);
  a.f(eq + 29) = blocks::limited(a.z(z + 3), v.s(vothsg), v.s(vothsg) - v.s(sum), v.k(VSTMin), v.k(VSTMax));
}

void Pss4b::observe(Args& a, ObsWriter& o) const {
  const View v{*this, a};
  // Seventeen values in a fixed order: four speed signals, three per band, then the limited
  // outputs and vothsg.
  o(a.w())(v.s(domega))(v.s(domegaLI))(v.s(domegaH));
  for (std::int32_t band = 0; band < 3; ++band) o(v.out(band, 0))(v.out(band, 1))(v.out(band, 2));
  o(v.out(0, 3))(v.out(1, 3))(v.out(2, 3))(v.s(vothsg));
}

// The limiter states move on the values before the limiters: out(band, 2) for each band and sum
// for the overall limit.
void Pss4b::update(Args& a) const {
  const View v{*this, a};
  for (std::int32_t band = 0; band < 3; ++band)
    blocks::update_windup(a.z(z + band), v.out(band, 2), v.kb(band, VMin), v.kb(band, VMax), margin);
  blocks::update_windup(a.z(z + 3), v.s(sum), v.k(VSTMin), v.k(VSTMax), margin);
}

}  // namespace exc
