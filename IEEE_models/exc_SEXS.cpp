// Exciter exc_SEXS: the simplified excitation system, a lead-lag on the
// voltage error and a first-order exciter with non-windup limits.
//
//   Vo - V = e --[(1+sTA)/(1+sTB)]--> u --[KE/(1+sTE), EMIN..EMAX]--> vf
//
// States: 1 vf (output), 2 e, 3 u, 4 lag state of the lead-lag. Discrete:
// 1 field-voltage limit. Parameters: TA TB KE TE EMIN EMAX, derived Vo.
// Limits switch without margin.
#include "exc_family.hpp"

namespace {

struct Sexs : exc::Composed<Sexs> {
  static constexpr exc::Sizes sizes{4, 1, 6, 1, 1, 1};
  static constexpr std::string_view entry = "exc_SEXS";
  static constexpr exc::Sexs reg{1, 2, 3, 4, 1, 1, 7};
  static constexpr std::tuple parts{reg};

  static void parameter_names(exc::NameWriter& w) { w(exc::Sexs::names)("Vo"); }
  static void observable_names(exc::NameWriter& w) { w("vf"); }
  static void observe(exc::Args& a, exc::ObsWriter o) { o(a.x(1)); }
};

}  // namespace

void EXC_SEXS(HOVRIN_EXC_MODEL_ARGS) { exc::run<Sexs>(HOVRIN_EXC_MODEL_FORWARD); }
