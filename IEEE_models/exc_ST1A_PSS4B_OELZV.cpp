// Exciter EXC_ST1A_PSS4B_OELZV: exc_ST1A_PSS4B whose low-value gate takes
// the output of the OELZV over-excitation limiter (exc_family.hpp). No
// built-in list names it.
//
// States: 1 to 17 the regulator, 18 to 37 the stabiliser's named states, 38
// to 45 the limiter (ifdmes, flag, ifdref, error, derivative term, PI, PID
// sum, VOEL), 46 to 48 the regulator's lag states, 49 to 58 the stabiliser's
// internal states, 59 to 61 the limiter's timer, derivative lag and
// integral. Equations: the regulator's twenty, the stabiliser's thirty, the
// limiter's eleven. Discrete: 1 to 7 the regulator, 8 to 11 the stabiliser,
// 12 to 15 the limiter. Parameters: the 23 of ST1A, the 36 of PSS4B, the 31
// of OELZV (gains KIoel ..), derived VREF. Its 36 observables repeat the
// band outputs and vothsg at 30 to 33, as its record format gives them; a
// machine records the first 30.
#include "exc_family.hpp"

namespace {

struct St1aPss4bOelzv : exc::Composed<St1aPss4bOelzv> {
  static constexpr exc::Sizes sizes{61, 15, 90, 1, 1, 36};
  static constexpr std::string_view entry = "EXC_ST1A_PSS4B_OELZV";
  static constexpr exc::Oelzv oel{60, 38, 59, 51, 12, false};
  static constexpr exc::St1a reg{true, 46, 37, 45, 1, 91, exc::St1a::Feedback::Gain};
  static constexpr exc::Pss4b pss{24, 18, 49, 21, 8};
  static constexpr std::tuple parts{pss, oel, reg};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::St1a::names)(exc::Pss4b::names)(exc::Oelzv::oel_names)("VREF");
  }
  static void observable_names(exc::NameWriter& w) {
    w({"VA", "Vc1", "Vc", "V1", "V2", "V3", "V4", "vf", "p", "q", "v", "VREF"})(exc::Pss4b::observables)(
        {"dvpssL", "dvpssI", "dvpssH", "vothsg", "ifdmes", "ifdref", "VOEL"});
  }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    const blocks::Vec1<double> x = a.x;
    o(x(9))(x(2))(x(3))(x(5))(x(6))(x(7))(x(8))(x(1))(a.P())(a.Q())(a.V())(a.p(91));
    pss.observe(a, o);
    o(x(27))(x(31))(x(35))(x(37))(x(38))(x(40))(x(45));
  }
};

}  // namespace

void EXC_ST1A_PSS4B_OELZV(HOVRIN_EXC_MODEL_ARGS) { exc::run<St1aPss4bOelzv>(HOVRIN_EXC_MODEL_FORWARD); }
