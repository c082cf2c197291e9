// Exciter exc_ST1A: the ST1A static exciter (regulator in exc_family.hpp)
// without stabiliser or over-excitation limiter; its low-value gate is fed
// the held 99999, its rate feedback is the derivative form.
//
// States: 1 to 17 the regulator (vf Vc1 Vc deltaV V1 V2 V3 V4 VA, KLR (ifd -
// ILR), VLRlim, VA - VLRlim, the gate outputs at UEL 3 and of the low-value
// gate, upper and lower output limit, VF), 18 VOEL (held at 99999), 19 and 20
// the lead-lag lag states, 21 the rate-feedback lag state. Equations: VOEL,
// then the regulator's twenty. Discrete: the regulator's seven. Parameters:
// Kv Rc Xc TR UEL VIMIN VIMAX VUEL TC TB TC1 TB1 KA TA VAMIN VAMAX VRMIN VRMAX
// KC KF TF KLR ILR, derived VREF.
#include "exc_family.hpp"

namespace {

struct St1a : exc::Composed<St1a> {
  static constexpr exc::Sizes sizes{21, 7, 23, 1, 1, 15};
  static constexpr std::string_view entry = "exc_ST1A";
  static constexpr exc::Held voel{18, 1, exc::no_limit};
  static constexpr exc::St1a reg{true, 19, 0, 18, 2, 24, exc::St1a::Feedback::Derivative};
  static constexpr std::tuple parts{voel, reg};

  static void parameter_names(exc::NameWriter& w) { w(exc::St1a::names)("VREF"); }
  static void observable_names(exc::NameWriter& w) {
    w({"VA", "Vc1", "Vc", "V1", "V2", "V3", "V4", "vf", "p", "q", "v", "VLRlim", "deltaV", "VREF", "VOEL"});
  }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    const blocks::Vec1<double> x = a.x;
    o(x(9))(x(2))(x(3))(x(5))(x(6))(x(7))(x(8))(x(1))(a.P())(a.Q())(a.V())(x(11))(x(4))(a.p(24))(x(18));
  }
};

}  // namespace

void EXC_ST1A(HOVRIN_EXC_MODEL_ARGS) { exc::run<St1a>(HOVRIN_EXC_MODEL_FORWARD); }
