// Exciter EXC_ST1A_PSS2B_OELZV: the ST1A regulator (gain-form rate
// feedback) with the PSS2B stabiliser at its summing point and the OELZV
// limiter into its low-value gate (exc_family.hpp). No built-in list names it.
//
// States: 1 to 17 the regulator (VS = 38), 18 to 38 the stabiliser's
// signals, 39 to 46 the limiter's (VOEL = 46), 47 to 49 the regulator's lag
// states, 50 to 57 the stabiliser's, 58 to 60 the limiter's timer,
// derivative lag and integral. Equations: the regulator's twenty, the
// stabiliser's twenty-nine, the limiter's eleven. Discrete: 1 to 7, 8 to 10,
// 11 to 14. Parameters: the 23 of ST1A, the 24 of PSS2B, the 31 of OELZV,
// derived VREF.
#include "exc_family.hpp"

namespace {

struct St1aPss2bOelzv : exc::Composed<St1aPss2bOelzv> {
  static constexpr exc::Sizes sizes{60, 14, 78, 1, 1, 6};
  static constexpr std::string_view entry = "EXC_ST1A_PSS2B_OELZV";
  static constexpr exc::Oelzv oel{48, 39, 58, 50, 11, false};
  static constexpr exc::St1a reg{true, 47, 38, 46, 1, 79, exc::St1a::Feedback::Gain};
  static constexpr exc::Pss2b pss{24, 18, 50, 21, 8};
  static constexpr std::tuple parts{pss, oel, reg};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::St1a::names)(exc::Pss2b::names)(exc::Oelzv::names)("VREF");
  }
  static void observable_names(exc::NameWriter& w) { w({"VA", "vf", "vothsg", "ifdmes", "ifdref", "VOEL"}); }
  static void observe(exc::Args& a, exc::ObsWriter o) { o(a.x(9))(a.x(1))(a.x(38))(a.x(39))(a.x(41))(a.x(46)); }
};

}  // namespace

void EXC_ST1A_PSS2B_OELZV(HOVRIN_EXC_MODEL_ARGS) { exc::run<St1aPss2bOelzv>(HOVRIN_EXC_MODEL_FORWARD); }
