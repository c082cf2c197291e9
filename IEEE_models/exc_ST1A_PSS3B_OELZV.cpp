// Exciter EXC_ST1A_PSS3B_OELZV: the ST1A regulator (gain-form rate
// feedback) with the PSS3B stabiliser (its form B) at the summing point and
// the OELZV limiter into the low-value gate (exc_family.hpp). No built-in
// list names it.
//
// States: 1 to 17 the regulator (VS = 28), 18 to 28 the stabiliser's
// signals, 29 to 36 the limiter's (VOEL = 36), 37 to 39 the regulator's lag
// states, 40 to 46 the stabiliser's, 47 to 49 the limiter's timer,
// derivative lag and integral. Equations: the regulator's twenty, the
// stabiliser's eighteen, the limiter's eleven. Discrete: 1 to 7, 8, 9 to 12.
// Parameters: the 23 of ST1A, speedinput T1 KS1 TW1 T2 KS2 TW2 TW3 TW4
// A1..A8 VSTMIN VSTMAX, the 31 of OELZV, derived VREF.
#include "exc_family.hpp"

namespace {

struct St1aPss3bOelzv : exc::Composed<St1aPss3bOelzv> {
  static constexpr exc::Sizes sizes{49, 12, 73, 1, 1, 6};
  static constexpr std::string_view entry = "EXC_ST1A_PSS3B_OELZV";
  static constexpr exc::Oelzv oel{43, 29, 47, 39, 9, false};
  static constexpr exc::St1a reg{true, 37, 28, 36, 1, 74, exc::St1a::Feedback::Gain};
  static constexpr exc::Pss3b pss{exc::Pss3b::Form::B, 24, 18, 40, 21, 8};
  static constexpr std::tuple parts{pss, oel, reg};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::St1a::names)({"speedinput", "T1", "KS1", "TW1", "T2", "KS2", "TW2", "TW3", "TW4", "A1", "A2", "A3", "A4",
                         "A5", "A6", "A7", "A8", "VSTMIN", "VSTMAX"})(exc::Oelzv::names)("VREF");
  }
  static void observable_names(exc::NameWriter& w) { w({"VA", "vf", "vothsg", "ifdmes", "ifdref", "VOEL"}); }
  static void observe(exc::Args& a, exc::ObsWriter o) { o(a.x(9))(a.x(1))(a.x(28))(a.x(29))(a.x(31))(a.x(36)); }
};

}  // namespace

void EXC_ST1A_PSS3B_OELZV(HOVRIN_EXC_MODEL_ARGS) { exc::run<St1aPss3bOelzv>(HOVRIN_EXC_MODEL_FORWARD); }
