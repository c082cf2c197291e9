// Exciter exc_EXZVSC: the static exciter of the EXZVSC regulator
// (exc_family.hpp) with its field-current limiter, without stabiliser or
// over-excitation limiter: their inputs are states held at 0.
//
// States: 1 to 15 the regulator (vf Vc1 Vc VA V4 V3 V2 deltaV Vlr Ifdb Iff
// vvmin vvmax VF Vsom), 16 VOEL and 17 VS (held at 0), 18 the lead-lag's and
// 19 the rate feedback's lag state. Equations: VOEL, VS, the regulator's
// seventeen (VUEL at the summing point under UEL = 1, VOEL nowhere).
// Discrete: the regulator's four. Parameters: Kv Rc Xc UEL VUEL TR VMIN VMAX
// TA1 TA2 KA TA VRMIN VRMAX KC KF TF TI IFMIN IFMAX KMIN KMAX, derived VREF.
#include "exc_family.hpp"

namespace {

struct Exzvsc : exc::Composed<Exzvsc> {
  static constexpr exc::Sizes sizes{19, 4, 22, 1, 1, 17};
  static constexpr std::string_view entry = "exc_EXZVSC";
  static constexpr exc::Held voel{16, 1, 0.0}, vs{17, 2, 0.0};
  static constexpr exc::Exzvsc reg{18, 3, 23, 17, 0};
  static constexpr std::tuple parts{voel, vs, reg};

  static void parameter_names(exc::NameWriter& w) { w(exc::Exzvsc::names)("VREF"); }
  static void observable_names(exc::NameWriter& w) { w(exc::Exzvsc::observables)({"VREF", "VOEL", "VS"}); }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    exc::Exzvsc::observe(a, o);
    o(a.p(23))(a.x(16))(a.x(17));
  }
};

}  // namespace

void EXC_EXZVSC(HOVRIN_EXC_MODEL_ARGS) { exc::run<Exzvsc>(HOVRIN_EXC_MODEL_FORWARD); }
