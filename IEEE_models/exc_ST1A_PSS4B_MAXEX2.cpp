// Exciter EXC_ST1A_PSS4B_MAXEX2: the ST1A regulator without low-value gate
// (gain-form rate feedback) with the PSS4B stabiliser and the MAXEX2
// limiter at its summing point, VOEL without any option (exc_family.hpp).
// No built-in list names it.
//
// States: 1 to 16 the regulator, 17 to 36 the stabiliser's named states, 37
// to 41 the limiter (ifdmes, ifdref, flag, ifderr, VOEL), 42 to 44 the
// regulator's lag states, 45 to 54 the stabiliser's internal states, 55 the
// limiter's timer. Equations: the regulator's nineteen, the stabiliser's
// thirty, the limiter's six. Discrete: 1 to 6, 7 to 10, 11 to 13.
// Parameters: the 23 of ST1A, the 36 of PSS4B, the 11 of MAXEX2; derived
// VREF IFDTH IFDPL. Its 43 observables repeat the band outputs and vothsg, as
// its record format gives them; a machine records the first 30.
#include "exc_family.hpp"

namespace {

struct St1aPss4bMaxex2 : exc::Composed<St1aPss4bMaxex2> {
  static constexpr exc::Sizes sizes{55, 13, 70, 3, 1, 43};
  static constexpr std::string_view entry = "EXC_ST1A_PSS4B_MAXEX2";
  static constexpr exc::St1a reg{false, 42, 36, 41, 1, 71, exc::St1a::Feedback::Gain};
  static constexpr exc::Pss4b pss{24, 17, 45, 20, 7};
  static constexpr exc::Maxex2 oel{60, 37, 55, 50, 11, 72};
  static constexpr std::tuple parts{pss, reg, oel};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::St1a::names)(exc::Pss4b::names)(exc::Maxex2::names)({"VREF", "IFDTH", "IFDPL"});
  }
  static void observable_names(exc::NameWriter& w) {
    w({"VA", "Vc1", "Vc", "V1", "V2", "V3", "V4", "V5", "V7", "vf", "p", "q", "v", "VLRlim", "deltaV", "VREF"})(
        exc::Pss4b::observables)({"dvpssL", "dvpssI", "dvpssH", "vothsg"})(exc::Maxex2::observables);
  }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    const blocks::Vec1<double> x = a.x;
    o(x(9))(x(2))(x(3))(x(5))(x(6))(x(7))(x(8))(x(12))(x(13))(x(1))(a.P())(a.Q())(a.V())(x(11))(x(4))(a.p(71));
    pss.observe(a, o);
    o(x(26))(x(30))(x(34))(x(36));
    oel.observe(a, o, 8);
  }
};

}  // namespace

void EXC_ST1A_PSS4B_MAXEX2(HOVRIN_EXC_MODEL_ARGS) { exc::run<St1aPss4bMaxex2>(HOVRIN_EXC_MODEL_FORWARD); }
