// Exciter exc_EXZVSC_PSS4B_MAXEX2: the EXZVSC regulator with the PSS4B
// stabiliser at its summing point and the MAXEX2 over-excitation limiter,
// whose VOEL joins it under UEL = 1 (all in exc_family.hpp).
//
// States: 1 to 15 the regulator, 16 to 35 the stabiliser's named states,
// 36 to 40 the limiter (ifdmes, ifdref, flag, ifderr, VOEL), 41 and 42 the
// regulator's lag states, 43 to 52 the stabiliser's internal states, 53 the
// limiter's timer. Equations: the regulator's seventeen, the stabiliser's
// thirty, the limiter's six. Discrete: 1 to 4 the regulator, 5 to 8 the
// stabiliser, 9 to 11 the limiter. Parameters: the 22 of EXZVSC, the 36 of
// PSS4B, the 11 of MAXEX2; derived VREF IFDTH IFDPL. It declares 42
// observables, more than a machine records (30).
#include "exc_family.hpp"

namespace {

struct ExzvscPss4bMaxex2 : exc::Composed<ExzvscPss4bMaxex2> {
  static constexpr exc::Sizes sizes{53, 11, 69, 3, 1, 42};
  static constexpr std::string_view entry = "exc_EXZVSC_PSS4B_MAXEX2";
  static constexpr exc::Exzvsc reg{41, 1, 70, 35, 40};
  static constexpr exc::Pss4b pss{23, 16, 43, 18, 5};
  static constexpr exc::Maxex2 oel{59, 36, 53, 48, 9, 71};
  static constexpr std::tuple parts{pss, reg, oel};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::Exzvsc::names)(exc::Pss4b::names)(exc::Maxex2::names)({"VREF", "IFDTH", "IFDPL"});
  }
  static void observable_names(exc::NameWriter& w) {
    w(exc::Exzvsc::observables)({"vf", "p", "q", "v", "VREF"})(exc::Pss4b::observables)(exc::Maxex2::observables);
  }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    exc::Exzvsc::observe(a, o);
    o(a.x(1))(a.P())(a.Q())(a.V())(a.p(70));
    pss.observe(a, o);
    oel.observe(a, o, 5);
  }
};

}  // namespace

void EXC_EXZVSC_PSS4B_MAXEX2(HOVRIN_EXC_MODEL_ARGS) { exc::run<ExzvscPss4bMaxex2>(HOVRIN_EXC_MODEL_FORWARD); }
