// Exciter EXC_AC1A_RETRO: the AC1A_RETRO regulator (exc_family.hpp) with a
// stabiliser of three bands built like PSS4B but fed by a second-order
// filter of the speed and the power, with the branch gains K1/K11 and
// K2/K17. No built-in list names it.
//
//   w --[7849.9 / (7849.9 s^2 + 139.9 s + 1)]--> x32 = 7849.9 ws;  x11 = ws (1 at rest)
//   P --[s/(1+s)]--> y1 --[s/(1+s)]--> y2 --[1/(1+0.0125 s)]--> y3 --[1/(1+2H s)]--> x15
//   band b (L, I from x11; H from x15): Kb1/Kb11 (Kb11 + s Tb1)/(1 + s Tb2) - Kb2/Kb17 (Kb17 + s Tb7)/(1 + s Tb8),
//     times Kb, limited; the limited sum is VST, the regulator's stabiliser input
//
// States: 1 to 10 the regulator, 11 the speed input of the low and
// intermediate bands, 12 y1, 13 y2, 14 y3, 15 the high band's input, 16 to 19
// the low band (its branches, output, limited output dvpssL), 20 to 23 and 24
// to 27 the intermediate and high bands, 28 their sum, 29 VST, 30 and 31 the
// regulator's lag states, 32 and 33 the speed filter, 34 and 35 the power
// washouts' lags, 36 to 41 the branches' lags. Discrete: 1 and 2 the
// regulator, 3 to 5 the band limits, 6 the output limit. Parameters: as
// EXC_AC1A_RETRO_PSS4B.
//
// The speed input follows the filter: 0 = x32 - 7849.9 x11, so it is the
// filtered speed (1.0 at rest, its starting value). The bands' outputs start
// at 0 while their branches see that input; the branch equations of the low
// and intermediate bands therefore start off balance.
#include "exc_family.hpp"

namespace {

using blocks::bypassed;
using blocks::margin;

enum State { speed = 11, y1, y2, y3, high_in, band0 = 16, sum = 28, VST, t2lag, tblag, f1, f2, wP, wq, lag0 };
constexpr double a2 = 7849.909528582904, a1 = 139.908935546875, t_power = 0.0125;
constexpr std::int32_t p0 = 17;  // H, then the bands' parameters as PSS4B's
enum Band { K1 = 0, K11, T1, T2, K2, K17, T7, T8, K, VMax, VMin };

double kb(const exc::Args& a, std::int32_t band, std::int32_t i) { return a.p(p0 + 1 + 11 * band + i); }
double input(const exc::Args& a, std::int32_t band) { return band < 2 ? a.x(speed) : a.x(high_in); }

// Branch (K / K0) (K0 + s T1) / (1 + s T2) with lag state xl, multiplied by T2.
double branch(double u, double xl, double y, double K, double K0, double T1, double T2) {
  const double g = K / K0;
  return bypassed(T2) ? g * u - y : g * (u * T1 / K0 + xl * (T2 - T1 / K0)) - T2 * y;
}

struct Ac1aRetro {
  static constexpr exc::Sizes sizes{41, 6, 52, 1, 1, 8};
  static constexpr std::string_view entry = "EXC_AC1A_RETRO";
  static constexpr exc::Ac1aRetro reg{t2lag, tblag, VST, 53};

  static void parameter_names(exc::NameWriter& w) { w(exc::Ac1aRetro::names)(exc::Pss4b::names)("VREF"); }
  static void observable_names(exc::NameWriter& w) {
    w({"vf", "vampli", "Vscomp", "va", "dvpssL", "dvpssI", "dvpssH", "deltavpss4B"});
  }

  static void init(exc::Args& a) {
    for (std::int32_t band = 0; band < 3; ++band)
      if (!a.nonzero(kb(a, band, K11), "the band's K11") || !a.nonzero(kb(a, band, K17), "the band's K17")) return;
    for (std::int32_t k = y1; k <= VST; ++k) a.x(k) = 0.0;
    a.x(speed) = 1.0;
    a.x(f1) = a2 * a.w();
    a.x(f2) = 0.0;
    a.x(wP) = a.P();
    a.x(wq) = 0.0;
    for (std::int32_t band = 0; band < 3; ++band) {
      const std::int32_t l = lag0 + 2 * band, e = 22 + 6 * band;
      a.x(l) = a.x(l + 1) = input(a, band);
      exc::differential(a, e, l, kb(a, band, T2));
      exc::differential(a, e + 2, l + 1, kb(a, band, T8));
      a.z(3 + band) = blocks::initial_windup(0.0, kb(a, band, VMin), kb(a, band, VMax), margin);
    }
    a.z(6) = blocks::initial_windup(0.0, a.p(p0 + 35), a.p(p0 + 34), margin);
    exc::differential(a, 13, f1, 1.0);
    exc::differential(a, 14, f2, a2);
    exc::differential(a, 16, wP, 1.0);
    exc::differential(a, 18, wq, 1.0);
    exc::differential(a, 20, y3, t_power);
    exc::differential(a, 21, high_in, 2.0 * a.p(p0));
    reg.init(a);
  }

  static void residuals(exc::Args& a) {
    reg.residuals(a);
    const blocks::Vec1<double> x = a.x, f = a.f;
    f(13) = x(f2);
    f(14) = a2 * a.w() - x(f1) - a1 * x(f2);
    f(15) = x(f1) - a2 * x(speed);
    f(16) = a.P() - x(wP);
    f(17) = a.P() - x(wP) - x(y1);
    f(18) = x(y1) - x(wq);
    f(19) = x(y1) - x(wq) - x(y2);
    f(20) = x(y2) - x(y3);
    f(21) = x(y3) - x(high_in);
    for (std::int32_t band = 0; band < 3; ++band) {
      const std::int32_t l = lag0 + 2 * band, e = 22 + 6 * band, o = band0 + 4 * band;
      const double u = input(a, band);
      f(e) = u - x(l);
      f(e + 1) = branch(u, x(l), x(o), kb(a, band, K1), kb(a, band, K11), kb(a, band, T1), kb(a, band, T2));
      f(e + 2) = u - x(l + 1);
      f(e + 3) = branch(u, x(l + 1), x(o + 1), kb(a, band, K2), kb(a, band, K17), kb(a, band, T7), kb(a, band, T8));
      f(e + 4) = kb(a, band, K) * (x(o) - x(o + 1)) - x(o + 2);
      f(e + 5) = blocks::limited(a.z(3 + band), x(o + 3), x(o + 3) - x(o + 2), kb(a, band, VMin), kb(a, band, VMax));
    }
    f(40) = x(band0 + 3) + x(band0 + 7) + x(band0 + 11) - x(sum);
    f(41) = blocks::limited(a.z(6), x(VST), x(VST) - x(sum), a.p(p0 + 35), a.p(p0 + 34));
  }

  static void update(exc::Args& a) {
    reg.update(a);
    for (std::int32_t band = 0; band < 3; ++band)
      blocks::update_windup(a.z(3 + band), a.x(band0 + 4 * band + 2), kb(a, band, VMin), kb(a, band, VMax), margin);
    blocks::update_windup(a.z(6), a.x(sum), a.p(p0 + 35), a.p(p0 + 34), margin);
  }

  static void observe(exc::Args& a, exc::ObsWriter o) {
    const blocks::Vec1<double> x = a.x;
    o(x(1))(x(6))(x(8))(x(4))(x(19))(x(23))(x(27))(x(VST));
  }
};

}  // namespace

void EXC_AC1A_RETRO(HOVRIN_EXC_MODEL_ARGS) { exc::run<Ac1aRetro>(HOVRIN_EXC_MODEL_FORWARD); }
