// Exciter EXC_ST1A_OELZV: the ST1A regulator (derivative rate feedback)
// whose low-value gate takes the output of the OELZV over-excitation
// limiter (exc_family.hpp). No built-in list names it.
//
// States: 1 to 17 the regulator, 18 to 25 the limiter (ifdmes, flag, ifdref,
// error, derivative term, PI, PID sum, VOEL), 26 to 28 the regulator's lag
// states, 29 to 31 the limiter's timer, derivative lag and integral.
// Equations: the regulator's twenty, the limiter's eleven. Discrete: 1 to 7
// the regulator, 8 to 11 the limiter. Parameters: the 23 of ST1A, IFDTH
// IFDPL KI KP KD TD VOELMAX VOELMIN IFD1 TIFD1 .. IFD11 TIFD11 Tm, derived VREF.
#include "exc_family.hpp"

namespace {

struct St1aOelzv : exc::Composed<St1aOelzv> {
  static constexpr exc::Sizes sizes{31, 11, 54, 1, 1, 6};
  static constexpr std::string_view entry = "EXC_ST1A_OELZV";
  static constexpr exc::Oelzv oel{24, 18, 29, 21, 8, false};
  static constexpr exc::St1a reg{true, 26, 0, 25, 1, 55, exc::St1a::Feedback::Derivative};
  static constexpr std::tuple parts{oel, reg};

  static void parameter_names(exc::NameWriter& w) { w(exc::St1a::names)(exc::Oelzv::names)("VREF"); }
  static void observable_names(exc::NameWriter& w) { w({"VA", "vf", "ifdmes", "timer", "ifdref", "VOEL"}); }
  static void observe(exc::Args& a, exc::ObsWriter o) { o(a.x(9))(a.x(1))(a.x(18))(a.x(19))(a.x(20))(a.x(25)); }
};

}  // namespace

void EXC_ST1A_OELZV(HOVRIN_EXC_MODEL_ARGS) { exc::run<St1aOelzv>(HOVRIN_EXC_MODEL_FORWARD); }
