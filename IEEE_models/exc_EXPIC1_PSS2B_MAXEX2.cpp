// Exciter EXC_EXPIC1_PSS2B_MAXEX2: the EXPIC1 regulator with the PSS2B
// stabiliser and the MAXEX2 limiter both added to its error
// (exc_family.hpp). No built-in list names it.
//
// States: 1 to 11 the regulator, 12 to 32 the stabiliser's signals (VS =
// 32), 33 to 37 the limiter (ifdmes, ifdref, flag, ifderr, VOEL), 38 the
// regulator's integrator, 39 its rate feedback's lag state, 40 to 47 the
// stabiliser's lag states, 48 the limiter's timer. Equations: the
// regulator's thirteen, the stabiliser's twenty-nine, the limiter's six.
// Discrete: 1 to 3, 4 to 6, 7 to 9. Parameters: the 18 of EXPIC1, the 24 of
// PSS2B, the 11 of MAXEX2; derived VEinit VBinit Kgain VREF IFDTH IFDPL.
#include "exc_family.hpp"

namespace {

struct Expic1Pss2bMaxex2 : exc::Composed<Expic1Pss2bMaxex2> {
  static constexpr exc::Sizes sizes{48, 9, 53, 6, 1, 15};
  static constexpr std::string_view entry = "EXC_EXPIC1_PSS2B_MAXEX2";
  static constexpr exc::Expic1 reg{38, 32, 37, 54};
  static constexpr exc::Pss2b pss{19, 12, 40, 14, 4};
  static constexpr exc::Maxex2 oel{43, 33, 48, 43, 7, 58};
  static constexpr std::tuple parts{pss, reg, oel};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::Expic1::names)(exc::Pss2b::names)(exc::Maxex2::names)(
        {"VEinit", "VBinit", "Kgain", "VREF", "IFDTH", "IFDPL"});
  }
  static void observable_names(exc::NameWriter& w) {
    w(exc::Expic1::observables)({"VREF", "vothsg"})(exc::Maxex2::observables);
  }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    exc::Expic1::observe(a, o);
    o(a.p(57))(a.x(32));
    oel.observe(a, o, 5);
  }
};

}  // namespace

void EXC_EXPIC1_PSS2B_MAXEX2(HOVRIN_EXC_MODEL_ARGS) { exc::run<Expic1Pss2bMaxex2>(HOVRIN_EXC_MODEL_FORWARD); }
