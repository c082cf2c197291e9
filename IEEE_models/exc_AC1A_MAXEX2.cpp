// Exciter EXC_AC1A_MAXEX2: the AC1A regulator without its low-value gate,
// the MAXEX2 limiter's VOEL added at its summing point (exc_family.hpp). No
// built-in list names it.
//
// States: 1 vf, 2 Vc1, 3 Vc, 4 VR - VFE, 5 VR, 6 V4, 7 V2, 8 V1, 9 deltaV, 10
// VE, 11 VFE, 12 VF, 13 to 17 the limiter (ifdmes, ifdref, flag, ifderr,
// VOEL), 18 the lead-lag's and 19 the rate feedback's lag state, 20 the
// limiter's timer. Equations: the regulator's fourteen, the limiter's six.
// Discrete: 1 amplifier, 2 gate with VUEL, 3 VR limits, 4 VE limits, 5 to 7
// the limiter. Parameters: the 23 of AC1A, the 11 of MAXEX2; derived VE0
// VFE0 VREF IFDTH IFDPL.
#include "exc_family.hpp"

namespace {

struct Ac1aMaxex2 : exc::Composed<Ac1aMaxex2> {
  static constexpr exc::Sizes sizes{20, 7, 34, 5, 1, 16};
  static constexpr std::string_view entry = "EXC_AC1A_MAXEX2";
  static constexpr exc::Ac1a reg{false, false, 18, 19, 17, 0, 35};
  static constexpr exc::Maxex2 oel{24, 13, 20, 15, 5, 38};
  static constexpr std::tuple parts{reg, oel};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::Ac1a::names)(exc::Maxex2::names)({"VE0", "VFE0", "VREF", "IFDTH", "IFDPL"});
  }
  static void observable_names(exc::NameWriter& w) {
    w({"Vc1", "Vc", "VRminusVFE", "VR", "V4", "V2", "V1", "deltaV", "VE", "VFE", "VF", "vf", "ifdmes", "ifdref",
       "VREF", "VOEL"});
  }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    for (std::int32_t k = 2; k <= 12; ++k) o(a.x(k));
    o(a.x(1))(a.x(13))(a.x(14))(a.p(37))(a.x(17));
  }
};

}  // namespace

void EXC_AC1A_MAXEX2(HOVRIN_EXC_MODEL_ARGS) { exc::run<Ac1aMaxex2>(HOVRIN_EXC_MODEL_FORWARD); }
