// Exciter EXC_ST1A_PSS2B_MAXEX2: the ST1A regulator without low-value gate
// (gain-form rate feedback) with the PSS2B stabiliser and the MAXEX2
// limiter at its summing point (exc_family.hpp). No built-in list names it.
//
// States: 1 to 16 the regulator, 17 to 37 the stabiliser's signals (VS =
// 37), 38 to 42 the limiter (ifdmes, ifdref, flag, ifderr, VOEL), 43 to 45
// the regulator's lag states, 46 to 53 the stabiliser's, 54 the limiter's
// timer. Equations: the regulator's nineteen, the stabiliser's twenty-nine,
// the limiter's six. Discrete: 1 to 6, 7 to 9, 10 to 12. Parameters: the 23
// of ST1A, the 24 of PSS2B, the 11 of MAXEX2; derived VREF IFDTH IFDPL.
#include "exc_family.hpp"

namespace {

struct St1aPss2bMaxex2 : exc::Composed<St1aPss2bMaxex2> {
  static constexpr exc::Sizes sizes{54, 12, 58, 3, 1, 9};
  static constexpr std::string_view entry = "EXC_ST1A_PSS2B_MAXEX2";
  static constexpr exc::St1a reg{false, 43, 37, 42, 1, 59, exc::St1a::Feedback::Gain};
  static constexpr exc::Pss2b pss{24, 17, 46, 20, 7};
  static constexpr exc::Maxex2 oel{48, 38, 54, 49, 10, 60};
  static constexpr std::tuple parts{pss, reg, oel};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::St1a::names)(exc::Pss2b::names)(exc::Maxex2::names)({"VREF", "IFDTH", "IFDPL"});
  }
  static void observable_names(exc::NameWriter& w) { w({"VA", "vf", "vothsg"})(exc::Maxex2::observables); }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    o(a.x(9))(a.x(1))(a.x(37));
    oel.observe(a, o, 8);
  }
};

}  // namespace

void EXC_ST1A_PSS2B_MAXEX2(HOVRIN_EXC_MODEL_ARGS) { exc::run<St1aPss2bMaxex2>(HOVRIN_EXC_MODEL_FORWARD); }
