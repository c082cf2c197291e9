// Exciter EXC_AC1A_OELZV: the AC1A regulator whose low-value gate takes the
// output of the OELZV over-excitation limiter (both in exc_family.hpp). No
// built-in list names it.
//
// States: 1 to 13 the regulator (vf Vc1 Vc VR-VFE VR, gate output, V4 V2 V1
// deltaV VE VFE VF), 14 to 21 the limiter (ifdmes, flag, ifdref, error,
// derivative term, PI, PID sum, VOEL), 22 and 23 the regulator's lag
// states, 24 to 26 the limiter's timer, derivative lag and integral.
// Equations: the regulator's fifteen, the limiter's eleven. Discrete: 1 to
// 5 the regulator, 6 to 9 the limiter (timer, reference, integral, output).
// Parameters: the 23 of AC1A, then IFDTH IFDPL KIoel KPoel KDoel TDoel
// VOELMAX VOELMIN IFD1 TIFD1 .. IFD11 TIFD11 Tm; derived VE0 VFE0 VREF.
#include "exc_family.hpp"

namespace {

struct Ac1aOelzv : exc::Composed<Ac1aOelzv> {
  static constexpr exc::Sizes sizes{26, 9, 54, 3, 1, 5};
  static constexpr std::string_view entry = "EXC_AC1A_OELZV";
  static constexpr exc::Oelzv oel{24, 14, 24, 16, 6, false};
  static constexpr exc::Ac1a reg{true, false, 22, 23, 21, 0, 55};
  static constexpr std::tuple parts{oel, reg};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::Ac1a::names)(exc::Oelzv::oel_names)({"VE0", "VFE0", "VREF"});
  }
  static void observable_names(exc::NameWriter& w) { w({"VR", "vf", "ifdmes", "ifdref", "VOEL"}); }
  static void observe(exc::Args& a, exc::ObsWriter o) { o(a.x(5))(a.x(1))(a.x(14))(a.x(16))(a.x(21)); }
};

}  // namespace

void EXC_AC1A_OELZV(HOVRIN_EXC_MODEL_ARGS) { exc::run<Ac1aOelzv>(HOVRIN_EXC_MODEL_FORWARD); }
