// Exciter exc_ST1A_PSS4B: the ST1A regulator (low-value gate fed the held
// 99999, rate feedback in the gain form KF sTF/(1+sTF)) with the PSS4B
// stabiliser at its summing point (both in exc_family.hpp).
//
// States: 1 to 17 the regulator, 18 to 37 the stabiliser's named states, 38
// VOEL (held at 99999), 39 to 41 the regulator's lag states, 42 to 51 the
// stabiliser's internal states. Equations: the regulator's twenty, the
// stabiliser's thirty, VOEL. Discrete: 1 to 7 the regulator, 8 to 11 the
// stabiliser. Parameters: the 23 of ST1A, the 36 of PSS4B, derived VREF.
#include "exc_family.hpp"

namespace {

struct St1aPss4b : exc::Composed<St1aPss4b> {
  static constexpr exc::Sizes sizes{51, 11, 59, 1, 1, 20};
  static constexpr std::string_view entry = "exc_ST1A_PSS4B";
  static constexpr exc::Held voel{38, 51, exc::no_limit};
  static constexpr exc::St1a reg{true, 39, 37, 38, 1, 60, exc::St1a::Feedback::Gain};
  static constexpr exc::Pss4b pss{24, 18, 42, 21, 8};
  static constexpr std::tuple parts{voel, pss, reg};

  static void parameter_names(exc::NameWriter& w) { w(exc::St1a::names)(exc::Pss4b::names)("VREF"); }
  static void observable_names(exc::NameWriter& w) { w({"VA", "vf"})(exc::Pss4b::observables)("VREF"); }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    o(a.x(9))(a.x(1));
    pss.observe(a, o);
    o(a.p(60));
  }
};

}  // namespace

void EXC_ST1A_PSS4B(HOVRIN_EXC_MODEL_ARGS) { exc::run<St1aPss4b>(HOVRIN_EXC_MODEL_FORWARD); }
