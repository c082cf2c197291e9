// Exciter EXC_EXZVSC_PSS4B: the EXZVSC regulator with the PSS4B stabiliser
// at its summing point, without over-excitation limiter: its VOEL is a
// state held at 0 (exc_family.hpp). No built-in list names it.
//
// States: 1 to 15 the regulator, 16 to 35 the stabiliser's named states, 36
// VOEL, 37 and 38 the regulator's lag states, 39 to 48 the stabiliser's
// internal states. Equations: VOEL, the regulator's seventeen, the
// stabiliser's thirty. Discrete: 1 to 4, 5 to 8. Parameters: the 22 of
// EXZVSC, the 36 of PSS4B, derived VREF.
#include "exc_family.hpp"

namespace {

struct ExzvscPss4b : exc::Composed<ExzvscPss4b> {
  static constexpr exc::Sizes sizes{48, 8, 58, 1, 1, 37};
  static constexpr std::string_view entry = "EXC_EXZVSC_PSS4B";
  static constexpr exc::Held voel{36, 1, 0.0};
  static constexpr exc::Exzvsc reg{37, 2, 59, 35, 36};
  static constexpr exc::Pss4b pss{23, 16, 39, 19, 5};
  static constexpr std::tuple parts{voel, pss, reg};

  static void parameter_names(exc::NameWriter& w) { w(exc::Exzvsc::names)(exc::Pss4b::names)("VREF"); }
  static void observable_names(exc::NameWriter& w) {
    w(exc::Exzvsc::observables)({"vf", "p", "q", "v", "VREF"})(exc::Pss4b::observables)("VOEL");
  }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    exc::Exzvsc::observe(a, o);
    o(a.x(1))(a.P())(a.Q())(a.V())(a.p(59));
    pss.observe(a, o);
    o(a.x(36));
  }
};

}  // namespace

void EXC_EXZVSC_PSS4B(HOVRIN_EXC_MODEL_ARGS) { exc::run<ExzvscPss4b>(HOVRIN_EXC_MODEL_FORWARD); }
