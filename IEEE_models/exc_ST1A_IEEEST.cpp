// Exciter exc_ST1A_IEEEST: the ST1A regulator (derivative rate feedback,
// low-value gate fed the held 99999) with the IEEEST stabiliser at its
// summing point (both in exc_family.hpp).
//
// States: 1 to 17 the regulator, 18 to 28 the stabiliser signals VSI1 VSI3
// VSI4_0 VSI4 VS1 VS2 VS3 VS4 VS5 VS6 vothsg, 29 VOEL (held at 99999), 30 to
// 32 the regulator's lag states, 33 to 40 the stabiliser's (TW4, two per
// filter, T2, T4, T6). Equations: VOEL, the regulator's twenty, the
// stabiliser's nineteen. Discrete: 1 to 7 the regulator, 8 the stabiliser
// output limit (with margin). Parameters: the 23 of ST1A, speedinput A1..A6
// T1..T6 KS LSMIN LSMAX KS4 TW4, derived VREF.
#include "exc_family.hpp"

namespace {

struct St1aIeeest : exc::Composed<St1aIeeest> {
  static constexpr exc::Sizes sizes{40, 8, 41, 1, 1, 15};
  static constexpr std::string_view entry = "exc_ST1A_IEEEST";
  static constexpr exc::Held voel{29, 1, exc::no_limit};
  static constexpr exc::St1a reg{true, 30, 28, 29, 2, 42, exc::St1a::Feedback::Derivative};
  static constexpr exc::Ieeest pss{24, true, blocks::margin, 18, 33, 22, 8};
  static constexpr std::tuple parts{voel, reg, pss};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::St1a::names)({"speedinput", "A1", "A2", "A3", "A4", "A5", "A6", "T1", "T2", "T3", "T4", "T5", "T6", "KS",
                         "LSMIN", "LSMAX", "KS4", "TW4", "VREF"});
  }
  static void observable_names(exc::NameWriter& w) {
    w({"VA", "vf", "VOEL", "VSI1", "VSI3", "VSI4_0", "VSI4", "VS1", "VS2", "VS3", "VS4", "VS5", "VS6", "vothsg",
       "VREF"});
  }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    o(a.x(9))(a.x(1))(a.x(29));
    for (std::int32_t k = 18; k <= 28; ++k) o(a.x(k));
    o(a.p(42));
  }
};

}  // namespace

void EXC_ST1A_IEEEST(HOVRIN_EXC_MODEL_ARGS) { exc::run<St1aIeeest>(HOVRIN_EXC_MODEL_FORWARD); }
