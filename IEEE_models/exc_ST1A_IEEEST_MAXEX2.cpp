// Exciter EXC_ST1A_IEEEST_MAXEX2: the ST1A regulator without low-value gate
// (derivative rate feedback from the gate at UEL 3), with the IEEEST
// stabiliser and the MAXEX2 over-excitation limiter both at its summing
// point (exc_family.hpp). No built-in list names it.
//
// States: 1 to 16 the regulator, 17 to 27 the stabiliser's signals (VSI1
// VSI3 VSI4_0 VSI4 VS1 .. VS6 vothsg), 28 to 32 the limiter (ifdmes, ifdref,
// flag, ifderr, VOEL), 33 to 35 the regulator's lag states, 36 to 43 the
// stabiliser's, 44 the limiter's timer. Equations: the regulator's
// nineteen, the stabiliser's nineteen, the limiter's six. Discrete: 1 to 6
// the regulator, 7 the stabiliser's output limit, 8 to 10 the limiter.
// Parameters: the 23 of ST1A, speedinput A1..A6 T1..T6 KS LSMIN LSMAX KS4
// TW4, IC IFDrated IFD1 TIME1 IFD2 TIME2 IFD3 TIME3 IFDDES KMX VLOW; derived
// VREF IFDTH IFDPL. It declares 33 observables, more than a machine records.
#include "exc_family.hpp"

namespace {

struct St1aIeeestMaxex2 : exc::Composed<St1aIeeestMaxex2> {
  static constexpr exc::Sizes sizes{44, 10, 52, 3, 1, 33};
  static constexpr std::string_view entry = "EXC_ST1A_IEEEST_MAXEX2";
  static constexpr exc::St1a reg{false, 33, 27, 32, 1, 53, exc::St1a::Feedback::Derivative};
  static constexpr exc::Ieeest pss{24, true, blocks::margin, 17, 36, 20, 7};
  static constexpr exc::Maxex2 oel{42, 28, 44, 39, 8, 54};
  static constexpr std::tuple parts{reg, pss, oel};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::St1a::names)({"speedinput", "A1", "A2", "A3", "A4", "A5", "A6", "T1", "T2", "T3", "T4", "T5", "T6", "KS",
                         "LSMIN", "LSMAX", "KS4", "TW4"})(exc::Maxex2::names)({"VREF", "IFDTH", "IFDPL"});
  }
  static void observable_names(exc::NameWriter& w) {
    w({"VA", "Vc1", "Vc", "V1", "V2", "V3", "V4", "V5", "V7", "vf", "p", "q", "v", "VLRlim", "deltaV", "VREF", "VSI1",
       "VSI3", "VSI4_0", "VSI4", "VS1", "VS2", "VS3", "VS4", "VS5", "VS6", "vothsg"})(exc::Maxex2::observables);
  }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    const blocks::Vec1<double> x = a.x;
    o(x(9))(x(2))(x(3))(x(5))(x(6))(x(7))(x(8))(x(12))(x(13))(x(1))(a.P())(a.Q())(a.V())(x(11))(x(4))(a.p(53));
    for (std::int32_t k = 17; k <= 27; ++k) o(x(k));
    oel.observe(a, o, 8);
  }
};

}  // namespace

void EXC_ST1A_IEEEST_MAXEX2(HOVRIN_EXC_MODEL_ARGS) { exc::run<St1aIeeestMaxex2>(HOVRIN_EXC_MODEL_FORWARD); }
