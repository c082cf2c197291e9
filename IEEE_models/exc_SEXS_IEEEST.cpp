// Exciter exc_SEXS_IEEEST: the SEXS regulator with the IEEEST stabiliser
// added to its voltage error.
//
//   Vo - V + VS = e --[(1+sTA)/(1+sTB)]--> u --[KE/(1+sTE), EMIN..EMAX]--> vf
//   VS: IEEEST (exc_family.hpp) on the speed, the power or the speed derivative
//
// States: 1 vf, 2 e, 3 u, 4 to 14 the stabiliser signals VSI1 VSI3 VSI4_0
// VSI4 VS1 VS2 VS3 VS4 VS5 VS6 VS, 15 lag of the lead-lag, 16 to 23 the
// stabiliser's lag states (TW4, two per filter, T2, T4, T6). Equations: e,
// the TB lag, u, vf, then the stabiliser's nineteen. Discrete: 1 field-voltage
// limit, 2 stabiliser output limit, both without margin. Parameters: TA TB KE
// TE EMIN EMAX speedinput A1..A6 T1..T6 KS LSMAX LSMIN KS4 TW4, derived Vo.
#include "exc_family.hpp"

namespace {

struct SexsIeeest : exc::Composed<SexsIeeest> {
  static constexpr exc::Sizes sizes{23, 2, 24, 1, 1, 1};
  static constexpr std::string_view entry = "exc_SEXS_IEEEST";
  static constexpr exc::Sexs reg{1, 2, 3, 15, 1, 1, 25, 14};
  static constexpr exc::Ieeest pss{7, false, 0.0, 4, 16, 5, 2};
  static constexpr std::tuple parts{reg, pss};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::Sexs::names)({"speedinput", "A1", "A2", "A3", "A4", "A5", "A6", "T1", "T2", "T3", "T4", "T5", "T6", "KS",
                         "LSMAX", "LSMIN", "KS4", "TW4", "Vo"});
  }
  static void observable_names(exc::NameWriter& w) { w("vf"); }
  static void observe(exc::Args& a, exc::ObsWriter o) { o(a.x(1)); }
};

}  // namespace

void EXC_SEXS_IEEEST(HOVRIN_EXC_MODEL_ARGS) { exc::run<SexsIeeest>(HOVRIN_EXC_MODEL_FORWARD); }
