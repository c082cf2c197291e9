// Exciter EXC_EXZVSC_PSS4B_OELZV: the EXZVSC regulator with the PSS4B
// stabiliser and the OELZV limiter in its summing-point form, whose VOEL
// (resting at 0, negative to lower the excitation) joins the summing point
// under UEL = 1 (exc_family.hpp). No built-in list names it.
//
// States: 1 to 15 the regulator, 16 to 35 the stabiliser's named states, 36
// to 43 the limiter (ifdmes, flag, ifdref, ifderr, xder, xpropint, xtot,
// VOEL), 44 and 45 the regulator's lag states, 46 to 55 the stabiliser's
// internal states, 56 to 58 the limiter's timer, derivative lag and
// integral. Equations: the regulator's seventeen, the stabiliser's thirty,
// the limiter's eleven. Discrete: 1 to 4, 5 to 8, 9 to 12. Parameters: the 22
// of EXZVSC, the 36 of PSS4B, IFDTH IFDPL KIoel KPoel KDoel TDoel VOELMAX
// VOELMIN IFD1 TIFD1 .. IFD11 TIFD11 Tm, derived VREF. It declares 45
// observables, more than a machine records.
#include "exc_family.hpp"

namespace {

struct ExzvscPss4bOelzv : exc::Composed<ExzvscPss4bOelzv> {
  static constexpr exc::Sizes sizes{58, 12, 89, 1, 1, 45};
  static constexpr std::string_view entry = "EXC_EXZVSC_PSS4B_OELZV";
  static constexpr exc::Exzvsc reg{44, 1, 90, 35, 43};
  static constexpr exc::Pss4b pss{23, 16, 46, 18, 5};
  static constexpr exc::Oelzv oel{59, 36, 56, 48, 9, true};
  static constexpr std::tuple parts{pss, reg, oel};

  static void parameter_names(exc::NameWriter& w) {
    w(exc::Exzvsc::names)(exc::Pss4b::names)(exc::Oelzv::oel_names)("VREF");
  }
  static void observable_names(exc::NameWriter& w) {
    w(exc::Exzvsc::observables)({"vf", "p", "q", "v", "VREF"})(exc::Names(exc::Pss4b::observables).first(16))(
        {"deltavpss4B", "ifdmes", "timer", "ifdref", "ifderr", "xder", "xpropint", "xtot", "VUEL", "VOEL"});
  }
  static void observe(exc::Args& a, exc::ObsWriter o) {
    exc::Exzvsc::observe(a, o);
    o(a.x(1))(a.P())(a.Q())(a.V())(a.p(90));
    pss.observe(a, o);  // its last value, vothsg, is deltavpss4B
    for (std::int32_t k = 36; k <= 42; ++k) o(a.x(k));
    o(a.p(5))(a.x(43));
  }
};

}  // namespace

void EXC_EXZVSC_PSS4B_OELZV(HOVRIN_EXC_MODEL_ARGS) { exc::run<ExzvscPss4bOelzv>(HOVRIN_EXC_MODEL_FORWARD); }
