// Exciter exc_ST1A_PSS2B: the ST1A regulator without low-value gate or
// over-excitation input, rate feedback in the gain form from the gate at
// UEL 3, with the PSS2B stabiliser at its summing point (exc_family.hpp).
//
// States: 1 to 16 the regulator (vf Vc1 Vc deltaV V1 V2 V3 V4 VA, KLR (ifd -
// ILR), VLRlim, VA - VLRlim, the gate at UEL 3, upper and lower output limit,
// VF), 17 to 37 the stabiliser's signals (u1 .. VST = vothsg), 38 to 40 the
// regulator's lag states, 41 to 48 the stabiliser's. Equations: the
// regulator's nineteen, the stabiliser's twenty-nine. Discrete: 1 to 6 the
// regulator, 7 to 9 the stabiliser. Parameters: the 23 of ST1A, the 24 of
// PSS2B, derived VREF.
#include "exc_family.hpp"

namespace {

struct St1aPss2b : exc::Composed<St1aPss2b> {
  static constexpr exc::Sizes sizes{48, 9, 47, 1, 1, 4};
  static constexpr std::string_view entry = "exc_ST1A_PSS2B";
  static constexpr exc::St1a reg{false, 38, 37, 0, 1, 48, exc::St1a::Feedback::Gain};
  static constexpr exc::Pss2b pss{24, 17, 41, 20, 7};
  static constexpr std::tuple parts{pss, reg};

  static void parameter_names(exc::NameWriter& w) { w(exc::St1a::names)(exc::Pss2b::names)("VREF"); }
  static void observable_names(exc::NameWriter& w) { w({"VA", "vf", "vothsg", "VREF"}); }
  static void observe(exc::Args& a, exc::ObsWriter o) { o(a.x(9))(a.x(1))(a.x(37))(a.p(48)); }
};

}  // namespace

void EXC_ST1A_PSS2B(HOVRIN_EXC_MODEL_ARGS) { exc::run<St1aPss2b>(HOVRIN_EXC_MODEL_FORWARD); }
