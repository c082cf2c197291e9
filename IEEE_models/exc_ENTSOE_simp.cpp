// Exciter exc_ENTSOE_simp: a lead-lag regulator and first-order exciter with
// a stabiliser of two washouts and two lead-lags on the speed deviation.
//
//   w - 1 = dw --[p1 s/(1+s p1)]--> s1 --[p2 s/(1+s p2)]--> s2 --[p3 (1+s p4)/(1+s p5)]--> s3
//     --[(1+s p6)/(1+s p7)]--> s4 --[p8..p9]--> dvpss
//   Vo - V + dvpss = e --[(1+s p10)/(1+s p11)]--> u --[p12/(1+s p13), p14..p15]--> vf
//
// The washouts carry the factor of their time constant: a bypassed one
// passes p u, so a zero time constant blocks the signal.
// States: 1 dw, 2 s1, 3 s2, 4 s3, 5 s4, 6 dvpss, 7 e, 8 u, 9 vf (output),
// 10 to 14 the lag states of the two washouts and the three lead-lags.
// Discrete: 1 stabiliser output limit, 2 field-voltage limit, both without
// margin. Parameters: fifteen unnamed values in the order above, derived Vo.
#include "exc_family.hpp"

namespace {

enum Prm { p1 = 1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11, p12, p13, p14, p15, Vo };
enum State { dw = 1, s1, s2, s3, s4, dvpss, e, u, vf, l1, l2, l3, l4, l5 };

// Washout of this model: T (u - xw) - y, or T u - y when bypassed.
double washout(double u, double xw, double y, double T) {
  return blocks::bypassed(T) ? T * u - y : T * (u - xw - y);
}

struct EntsoeSimp {
  static constexpr exc::Sizes sizes{14, 2, 15, 1, vf, 3};
  static constexpr std::string_view entry = "exc_ENTSOE_simp";

  static void parameter_names(exc::NameWriter& w) {
    for (int i = 0; i < 15; ++i) w("");
    w("Vo");
  }
  static void observable_names(exc::NameWriter& w) { w({"domega", "dvpss", "vf"}); }

  static void init(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    if (!a.nonzero(p(p12), "the regulator gain")) return;
    const double v0 = x(vf), e0 = v0 / p(p12);
    p(Vo) = a.V() + e0;
    x(dw) = x(s1) = x(s2) = x(s3) = x(s4) = x(dvpss) = 0.0;
    x(l1) = x(l2) = x(l3) = x(l4) = 0.0;
    x(e) = x(u) = x(l5) = e0;
    a.z(1) = blocks::initial_windup(0.0, p(p8), p(p9), 0.0);
    a.z(2) = blocks::initial_limit(v0, p(p14), p(p15));
    exc::differential(a, 2, l1, p(p1));
    exc::differential(a, 4, l2, p(p2));
    exc::differential(a, 6, l3, p(p5));
    exc::differential(a, 8, l4, p(p7));
    exc::differential(a, 12, l5, p(p11));
    exc::differential(a, 14, vf, p(p13));
    a.T(14) = blocks::nonwindup_eqtyp(a.z(2), vf);
  }

  static void residuals(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x, f = a.f;
    f(1) = a.w() - 1.0 - x(dw);
    f(2) = x(dw) - x(l1);
    f(3) = washout(x(dw), x(l1), x(s1), p(p1));
    f(4) = x(s1) - x(l2);
    f(5) = washout(x(s1), x(l2), x(s2), p(p2));
    f(6) = x(s2) - x(l3);
    f(7) = blocks::lead_lag_output(x(s2), x(l3), x(s3), p(p4), p(p5), p(p3));
    f(8) = x(s3) - x(l4);
    f(9) = blocks::lead_lag_output(x(s3), x(l4), x(s4), p(p6), p(p7));
    f(10) = blocks::limited(a.z(1), x(dvpss), x(dvpss) - x(s4), p(p8), p(p9));
    f(11) = a.V() - p(Vo) - x(dvpss) + x(e);
    f(12) = x(e) - x(l5);
    f(13) = blocks::lead_lag_output(x(e), x(l5), x(u), p(p10), p(p11));
    f(14) = blocks::limited(a.z(2), x(vf), p(p12) * x(u) - x(vf), p(p14), p(p15));
  }

  static void update(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    blocks::update_windup(a.z(1), x(s4), p(p8), p(p9), 0.0);
    blocks::update_nonwindup(a.z(2), x(vf), p(p12) * x(u) - x(vf), p(p14), p(p15));
    a.T(14) = blocks::nonwindup_eqtyp(a.z(2), vf);
  }

  static void observe(exc::Args& a, exc::ObsWriter o) { o(a.x(dw))(a.x(dvpss))(a.x(vf)); }
};

}  // namespace

void EXC_ENTSOE_SIMP(HOVRIN_EXC_MODEL_ARGS) { exc::run<EntsoeSimp>(HOVRIN_EXC_MODEL_FORWARD); }
