// Exciter exc_EXZVSC_MAXEX2: the EXZVSC regulator with the MAXEX2
// over-excitation limiter, whose VOEL joins the summing point under UEL = 1
// (both in exc_family.hpp).
//
// States: 1 to 15 the regulator, 16 to 20 the limiter (ifdmes, ifdref, flag,
// ifderr, VOEL), 21 and 22 the regulator's lag states, 23 the limiter's
// timer. Equations: the regulator's seventeen, the limiter's six. Discrete:
// 1 to 4 the regulator, 5 to 7 the limiter (timer, reference, output).
// Parameters: the 22 of EXZVSC, IC IFDrated IFD1 TIME1 IFD2 TIME2 IFD3 TIME3
// IFDDES KMX VLOW; derived VREF IFDTH IFDPL.
#include "exc_family.hpp"

namespace {

struct ExzvscMaxex2 : exc::Composed<ExzvscMaxex2> {
  static constexpr exc::Sizes sizes{23, 7, 33, 3, 1, 25};
  static constexpr std::string_view entry = "exc_EXZVSC_MAXEX2";
  static constexpr exc::Exzvsc reg{21, 1, 34, 0, 20};
  static constexpr exc::Maxex2 oel{23, 16, 23, 18, 5, 35};
  static constexpr std::tuple parts{reg, oel};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::Exzvsc::names)(exc::Maxex2::names)({"VREF", "IFDTH", "IFDPL"});
  }
  static void observable_names(exc::NameWriter& w) {
    w(exc::Exzvsc::observables)({"vf", "p", "q", "v", "VREF"})(exc::Maxex2::observables);
  }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    exc::Exzvsc::observe(a, o);
    o(a.x(1))(a.P())(a.Q())(a.V())(a.p(34));
    oel.observe(a, o, 5);
  }
};

}  // namespace

void EXC_EXZVSC_MAXEX2(HOVRIN_EXC_MODEL_ARGS) { exc::run<ExzvscMaxex2>(HOVRIN_EXC_MODEL_FORWARD); }
