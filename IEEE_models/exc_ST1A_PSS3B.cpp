// Exciter EXC_ST1A_PSS3B: the ST1A regulator (derivative rate feedback,
// low-value gate fed the held 99999) with the PSS3B stabiliser in its gain
// form at the summing point (exc_family.hpp). No built-in list names it.
//
// States: 1 to 17 the regulator, 18 to 28 the stabiliser's signals (VSI1,
// its transducer and washout outputs, VSI2 likewise, their sum, the third
// washout, the two filters, vothsg), 29 VOEL (held), 30 to 32 the
// regulator's lag states, 33 to 39 the stabiliser's (three washouts, two per
// filter). Equations: VOEL, the regulator's twenty, the stabiliser's
// eighteen. Discrete: 1 to 7 the regulator, 8 the stabiliser's output limit.
// Parameters: the 23 of ST1A, speedinput T1 KS1 TW1 T2 KS2 TW2 KS TW3 TW4
// A1..A8 VSTMIN VSTMAX, derived VREF.
#include "exc_family.hpp"

namespace {

struct St1aPss3b : exc::Composed<St1aPss3b> {
  static constexpr exc::Sizes sizes{39, 8, 43, 1, 1, 14};
  static constexpr std::string_view entry = "EXC_ST1A_PSS3B";
  static constexpr exc::Held voel{29, 1, exc::no_limit};
  static constexpr exc::St1a reg{true, 30, 28, 29, 2, 44, exc::St1a::Feedback::Derivative};
  static constexpr exc::Pss3b pss{exc::Pss3b::Form::Gain, 24, 18, 33, 22, 8};
  static constexpr std::tuple parts{voel, pss, reg};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::St1a::names)({"speedinput", "T1", "KS1", "TW1", "T2", "KS2", "TW2", "KS", "TW3", "TW4", "A1", "A2", "A3",
                         "A4", "A5", "A6", "A7", "A8", "VSTMIN", "VSTMAX", "VREF"});
  }
  static void observable_names(exc::NameWriter& w) {
    w({"VA", "vf", "vothsg", "VOEL", "VSI1", "pss3B_1", "pss3B_2", "VSI2", "pss3B_3", "pss3B_4", "pss3B_5",
       "pss3B_6", "pss3B_7", "pss3B_8"});
  }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    o(a.x(9))(a.x(1))(a.x(28))(a.x(29));
    for (std::int32_t k = 18; k <= 27; ++k) o(a.x(k));
  }
};

}  // namespace

void EXC_ST1A_PSS3B(HOVRIN_EXC_MODEL_ARGS) { exc::run<St1aPss3b>(HOVRIN_EXC_MODEL_FORWARD); }
