// Exciter EXC_AC1A_RETRO_PSS4B: the AC1A_RETRO regulator whose stabiliser
// input is the output of the PSS4B stabiliser (exc_family.hpp). No built-in
// list names it.
//
// States: 1 to 10 the regulator, 11 to 30 the stabiliser's named states
// (VST = 30), 31 and 32 the lag states of the regulator's T1/T2 and TC/TB
// lead-lags, 33 to 42 the stabiliser's internal states. Equations: the
// regulator's twelve, the stabiliser's thirty. Discrete: 1 and 2 the
// regulator, 3 to 6 the stabiliser. Parameters: Kv Rc Xc TR T1 T2 KA TC TB
// VAMAX VAMIN Te Kf Tf VRMAX VRMIN, the 36 of PSS4B, derived VREF.
#include "exc_family.hpp"

namespace {

struct Ac1aRetroPss4b : exc::Composed<Ac1aRetroPss4b> {
  static constexpr exc::Sizes sizes{42, 6, 52, 1, 1, 8};
  static constexpr std::string_view entry = "EXC_AC1A_RETRO_PSS4B";
  static constexpr exc::Ac1aRetro reg{31, 32, 30, 53};
  static constexpr exc::Pss4b pss{17, 11, 33, 13, 3};
  static constexpr std::tuple parts{pss, reg};

  static void parameter_names(exc::NameWriter& w) { w(exc::Ac1aRetro::names)(exc::Pss4b::names)("VREF"); }
  static void observable_names(exc::NameWriter& w) {
    w({"vf", "vampli", "Vscomp", "va", "dvpssL", "dvpssI", "dvpssH", "deltavpss4B"});
  }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    const blocks::Vec1<double> x = a.x;
    o(x(1))(x(6))(x(8))(x(4))(x(20))(x(24))(x(28))(x(30));
  }
};

}  // namespace

void EXC_AC1A_RETRO_PSS4B(HOVRIN_EXC_MODEL_ARGS) { exc::run<Ac1aRetroPss4b>(HOVRIN_EXC_MODEL_FORWARD); }
