// Exciter EXC_EXPIC1: the proportional-integral static exciter of the
// EXPIC1 regulator (exc_family.hpp) alone. No built-in list names it.
//
// States: 1 to 11 the regulator (vf, compensated voltage, Vc, VE, VB,
// VR VB - KE vf, VR, VR before its limits, dvlim, error, VF), 12 the
// integrator, 13 the rate feedback's lag state. Discrete: 1 gate with VUEL,
// 2 VR limits, 3 field-voltage limits. Parameters: Kvcomp Rc Xc TR VUEL KA TA
// VRMAX VRMIN KF TF KE EFDMAX EFDMIN TE KP KI KC, derived VEinit VBinit Kgain
// VREF.
#include "exc_family.hpp"

namespace {

struct Expic1 : exc::Composed<Expic1> {
  static constexpr exc::Sizes sizes{13, 3, 18, 4, 1, 8};
  static constexpr std::string_view entry = "EXC_EXPIC1";
  static constexpr exc::Expic1 reg{12, 0, 0, 19};
  static constexpr std::tuple parts{reg};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::Expic1::names)({"VEinit", "VBinit", "Kgain", "VREF"});
  }
  static void observable_names(exc::NameWriter& w) { w(exc::Expic1::observables)("VREF"); }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    exc::Expic1::observe(a, o);
    o(a.p(22));
  }
};

}  // namespace

void EXC_EXPIC1(HOVRIN_EXC_MODEL_ARGS) { exc::run<Expic1>(HOVRIN_EXC_MODEL_FORWARD); }
