// Exciter EXC_SEXS_STAB3_LIM: the SEXS regulator with the STAB3 stabiliser
// and the over-excitation limiter of the _LIM models (its form without
// margin) at its summing point (exc_family.hpp). No built-in list names it.
//
//   STAB3: P --[1/(1+sTt)]--> Pm --[1/(1+sTX1)]--> Pl --[-KX s/(1+sTX2)]--> d --[-VLIM..VLIM]--> VSTAB
//   Vo - V + VSTAB + VOEL = e --[(1+sTA)/(1+sTB)]--> u --[KE/(1+sTE), EMIN..EMAX]--> vf
//
// States: 1 vf, 2 Pm, 3 Pl, 4 d, 5 VSTAB, 6 e, 7 u, 8 to 12 the limiter (e,
// g, s, k, VOEL), 13 the stabiliser's washout lag, 14 the lead-lag's lag.
// Equations: the stabiliser's five (its washout lag third), the regulator's
// four, the limiter's five. Discrete: 1 stabiliser limit, 2 field voltage
// limit, 3 to 5 the limiter, all without margin. Parameters: Tt TX1 KX TX2
// VLIM TA TB KE TE EMIN EMAX IFDN TOEL LOEL UOEL KOEL OELLI; derived Vo and
// ad_deltavo, the position of the limiter's output among the states (12).
#include "exc_family.hpp"

namespace {

enum Prm { Tt = 1, TX1, KX, TX2, VLIM, ad_deltavoel = 19 };
enum State { vf = 1, Pm, Pl, d, VSTAB, VOEL = 12, wash };

struct SexsStab3Lim {
  static constexpr exc::Sizes sizes{14, 5, 17, 2, vf, 2};
  static constexpr std::string_view entry = "EXC_SEXS_STAB3_LIM";
  static constexpr exc::Sexs reg{6, 6, 7, 14, 6, 2, 18, VSTAB, VOEL};
  static constexpr exc::Lim lim{exc::Lim::Form::Sexs, 12, 8, 10, 3};

  static void parameter_names(exc::NameWriter& w) {
    w({"Tt", "TX1", "KX", "TX2", "VLIM"})(exc::Sexs::names)(
        {"IFDN", "TOEL", "LOEL", "UOEL", "KOEL", "OELLI", "Vo", "ad_deltavoel"});
  }
  static void observable_names(exc::NameWriter& w) { w({"deltavstab3", "vf"}); }

  static void init(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x;
    if (!a.derivative_defined(p(KX), p(TX2), "TX2") || !lim.init(a) || !reg.init(a)) return;
    p(ad_deltavoel) = VOEL;
    x(Pm) = x(Pl) = x(wash) = a.P();
    x(d) = x(VSTAB) = 0.0;
    a.z(1) = blocks::initial_windup(0.0, -p(VLIM), p(VLIM), 0.0);
    exc::differential(a, 1, Pm, p(Tt));
    exc::differential(a, 2, Pl, p(TX1));
    exc::differential(a, 3, wash, p(TX2));
  }

  static void residuals(exc::Args& a) {
    const blocks::Vec1<double> p = a.p, x = a.x, f = a.f;
    f(1) = a.P() - x(Pm);
    f(2) = x(Pm) - x(Pl);
    f(3) = x(Pl) - x(wash);
    f(4) = blocks::derivative_output(x(Pl), x(wash), x(d), -p(KX), p(TX2));
    f(5) = blocks::limited(a.z(1), x(VSTAB), x(VSTAB) - x(d), -p(VLIM), p(VLIM));
    reg.residuals(a);
    lim.residuals(a);
  }

  static void update(exc::Args& a) {
    blocks::update_windup(a.z(1), a.x(d), -a.p(VLIM), a.p(VLIM), 0.0);
    reg.update(a);
    lim.update(a);
  }

  static void observe(exc::Args& a, exc::ObsWriter o) { o(a.x(VSTAB))(a.x(vf)); }
};

}  // namespace

void EXC_SEXS_STAB3_LIM(HOVRIN_EXC_MODEL_ARGS) { exc::run<SexsStab3Lim>(HOVRIN_EXC_MODEL_FORWARD); }
