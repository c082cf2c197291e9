// Exciter exc_AC1A: the alternator-rectifier exciter of the AC1A regulator
// (exc_family.hpp) alone; its low-value gate takes the constant VOEL =
// 99999 (no over-excitation limiter), and starts on the regulator when
// VFE0 - VOEL is below the margin.
//
// States: 1 vf, 2 Vc1, 3 Vc, 4 VR - VFE, 5 VR, 6 the gate output, 7 V4,
// 8 V2, 9 V1, 10 deltaV, 11 VE, 12 VFE, 13 VF, 14 the lead-lag's lag state,
// 15 the rate feedback's lag state. Discrete: 1 amplifier, 2 gate with VUEL,
// 3 gate with VOEL, 4 VR limits, 5 VE limits. Parameters: Kv Rc Xc TR KA TA
// TB TC VAMAX VAMIN KE TE KF TF VRMAX VRMIN VE1 SE1 VE2 SE2 KC KD VUEL,
// derived VE0 VFE0 VREF VOEL.
#include "exc_family.hpp"

namespace {

struct Ac1a : exc::Composed<Ac1a> {
  static constexpr exc::Sizes sizes{15, 5, 23, 4, 1, 2};
  static constexpr std::string_view entry = "exc_AC1A";
  static constexpr exc::Ac1a reg{true, true, 14, 15, 0, 27, 24};
  static constexpr std::tuple parts{reg};

  static void parameter_names(exc::NameWriter& w) { w(exc::Ac1a::names)({"VE0", "VFE0", "VREF", "VOEL"}); }
  static void observable_names(exc::NameWriter& w) { w({"VR", "vf"}); }
  static void observe(exc::Args& a, exc::ObsWriter o) { o(a.x(5))(a.x(1)); }
};

}  // namespace

void EXC_AC1A(HOVRIN_EXC_MODEL_ARGS) { exc::run<Ac1a>(HOVRIN_EXC_MODEL_FORWARD); }
