// Exciter exc_AC4A: the controlled-rectifier excitation system AC4A.
//
//   Vc1 = vcomp --[1/(1+sTR)]--> Vc;  VREF - Vc --[VIMIN..VIMAX]--> --[(1+sTC)/(1+sTB)]-->
//     --[HV gate with VUEL]--> --[KA/(1+sTA), VRMIN..VRMAX - KC ifd non-windup]--> vf
//
// States: 1 vf, 2 Vc1, 3 Vc, 4 error, 5 limited error, 6 lead-lag output,
// 7 gate output, 8 upper limit VRMAX - KC ifd, 9 lower limit VRMIN, 10 the
// lead-lag's lag state. Discrete: 1 error limit (margin), 2 gate, 3 field
// voltage limits (no margin). Parameters: Kv Rc Xc TR VIMAX VIMIN TC TB VUEL
// KA TA VRMAX VRMIN KC, derived VREF.
#include "exc_family.hpp"

namespace {

enum Prm { Kv = 1, Rc, Xc, TR, VIMAX, VIMIN, TC, TB, VUEL, KA, TA, VRMAX, VRMIN, KC, VREF };
enum State { vf = 1, Vc1, Vc, err, lim, ll, hv, up, low, lag };

struct Ac4a {
  static constexpr exc::Sizes sizes{10, 3, 14, 1, vf, 2};
  static constexpr std::string_view entry = "exc_AC4A";

  static void parameter_names(exc::NameWriter& w) {
    w({"Kv", "Rc", "Xc", "TR", "VIMAX", "VIMIN", "TC", "TB", "VUEL", "KA", "TA", "VRMAX", "VRMIN", "KC", "VREF"});
  }
  static void observable_names(exc::NameWriter& w) { w({"vf", "uplim"}); }

  static void init(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    if (!a.nonzero(p(KA), "KA")) return;
    const double v0 = x(vf), vc = exc::vcomp(a, p(Kv), p(Rc), p(Xc));
    p(VREF) = v0 / p(KA) + vc;
    x(Vc1) = x(Vc) = vc;
    x(err) = x(lim) = x(ll) = x(hv) = x(lag) = v0 / p(KA);
    x(up) = p(VRMAX) - p(KC) * a.ifd();
    x(low) = p(VRMIN);
    a.z(1) = blocks::initial_windup(x(err), p(VIMIN), p(VIMAX), blocks::margin);
    a.z(2) = blocks::initial_high_gate(p(VUEL), x(ll));
    a.z(3) = blocks::initial_limit(v0, x(low), x(up));
    exc::differential(a, 2, Vc, p(TR));
    exc::differential(a, 5, lag, p(TB));
    exc::differential(a, 10, vf, p(TA));
    a.T(10) = blocks::nonwindup_eqtyp(a.z(3), vf);
  }

  static void residuals(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x, f = a.f;
    f(1) = x(Vc1) - exc::vcomp(a, p(Kv), p(Rc), p(Xc));
    f(2) = x(Vc1) - x(Vc);
    f(3) = p(VREF) - x(Vc) - x(err);
    f(4) = blocks::limited(a.z(1), x(lim), x(lim) - x(err), p(VIMIN), p(VIMAX));
    f(5) = x(lim) - x(lag);
    f(6) = blocks::lead_lag_output(x(lim), x(lag), x(ll), p(TC), p(TB));
    f(7) = blocks::gate(a.z(2), p(VUEL), x(ll), x(hv));
    f(8) = p(VRMAX) - p(KC) * a.ifd() - x(up);
    f(9) = p(VRMIN) - x(low);
    f(10) = blocks::limited(a.z(3), x(vf), p(KA) * x(hv) - x(vf), x(low), x(up));
  }

  static void update(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    blocks::update_windup(a.z(1), x(err), p(VIMIN), p(VIMAX), blocks::margin);
    blocks::update_high_gate(a.z(2), p(VUEL), x(ll));
    blocks::update_nonwindup(a.z(3), x(vf), p(KA) * x(hv) - x(vf), x(low), x(up));
    a.T(10) = blocks::nonwindup_eqtyp(a.z(3), vf);
  }

  static void observe(exc::Args& a, exc::ObsWriter o) { o(a.x(vf))(a.x(up)); }
};

}  // namespace

void EXC_AC4A(HOVRIN_EXC_MODEL_ARGS) { exc::run<Ac4a>(HOVRIN_EXC_MODEL_FORWARD); }
