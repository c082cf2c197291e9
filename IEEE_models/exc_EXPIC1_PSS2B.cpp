// Exciter exc_EXPIC1_PSS2B: the EXPIC1 regulator with the PSS2B stabiliser
// added to its error (both in exc_family.hpp).
//
// States: 1 to 11 the regulator, 12 to 32 the stabiliser's signals (u1 ..
// VST = vothsg), 33 the regulator's integrator, 34 its rate feedback's lag
// state, 35 to 42 the stabiliser's lag states. Equations: the regulator's
// thirteen, the stabiliser's twenty-nine. Discrete: 1 to 3 the regulator, 4
// to 6 the stabiliser. Parameters: the 18 of EXPIC1, the 24 of PSS2B,
// derived VEinit VBinit Kgain VREF.
#include "exc_family.hpp"

namespace {

struct Expic1Pss2b : exc::Composed<Expic1Pss2b> {
  static constexpr exc::Sizes sizes{42, 6, 42, 4, 1, 8};
  static constexpr std::string_view entry = "exc_EXPIC1_PSS2B";
  static constexpr exc::Expic1 reg{33, 32, 0, 43};
  static constexpr exc::Pss2b pss{19, 12, 35, 14, 4};
  static constexpr std::tuple parts{pss, reg};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::Expic1::names)(exc::Pss2b::names)({"VEinit", "VBinit", "Kgain", "VREF"});
  }
  static void observable_names(exc::NameWriter& w) { w(exc::Expic1::observables)("vothsg"); }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    exc::Expic1::observe(a, o);
    o(a.x(32));
  }
};

}  // namespace

void EXC_EXPIC1_PSS2B(HOVRIN_EXC_MODEL_ARGS) { exc::run<Expic1Pss2b>(HOVRIN_EXC_MODEL_FORWARD); }
