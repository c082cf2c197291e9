// The battery's own block: the delivered energy integrated into a state of
// charge, the full and empty flags that remove the charging and the
// discharging current limit, and the offset Paux on the active-current
// command.
//
//   Pe -> kW -> integral / 3600 -> kWh -> SOC = SOCini - kWh / (1000 CapBat) within [SOCmin, SOCmax]
//   full  = SOC >= SOCmax - 1e-5  ->  Ipmin = 0, else -IpmaxV
//   empty = SOC <= SOCmin + 1e-5  ->  Ipmax = 0, else  IpmaxV
//
// The active current is positive discharging. Its switching is strict, as
// the battery's has always been.
#include <string>

#include "components/renewable_control.hpp"
#include "core/messages.hpp"

namespace renewable {

using namespace sig;
using namespace prm;

namespace {

constexpr double soc_margin = static_cast<double>(1e-5f);
constexpr double hours = 3600.0;     // s per h
constexpr double kilo = 1000.0;      // kW per MW, kWh per MWh

std::int32_t limit_of(double u, double lo, double hi) { return u > hi ? 1 : (u < lo ? -1 : 0); }

}  // namespace

bool start_battery(const Unit& u, const Start& who) {
  if (u.p(CapBat) == 0.0) return refuse(who, "CapBat = 0 gives no state of charge");
  u.s(PeBat) = u.p(Peo);
  u.s(PkW) = u.p(SNOM) * kilo * u.p(Peo);
  u.s(EkWh) = 0.0;
  u.s(SOCraw) = u.s(SOC) = u.p(SOCini);
  u.s(FullMargin) = soc_margin - u.p(SOCmax) + u.p(SOCini);
  u.s(EmptyMargin) = u.p(SOCmin) + soc_margin - u.p(SOCini);
  // The flags start at 0 whatever their switches say: a unit started
  // within the margin of a limit gets its flag at the first solution.
  u.s(FullFlag) = u.s(EmptyFlag) = 0.0;
  return true;
}

void battery_discrete(const Unit& u, const EquationTypes& eq) {
  u.d(SOC) = limit_of(u.p(SOCini), u.p(SOCmin), u.p(SOCmax));
  u.d(FullFlag) = switch_position(u.s(FullMargin));
  u.d(EmptyFlag) = switch_position(u.s(EmptyMargin));
  eq.differential(EkWh, hours);
}

void battery_residuals(const Unit& u, const Residuals& F) {
  F(PeBat, u.s(PeBat) - u.s(Pe));
  F(PkW, u.s(PkW) - u.p(SNOM) * kilo * u.s(PeBat));
  F(EkWh, u.s(PkW));
  F(SOCraw, u.s(SOCraw) - u.p(SOCini) + u.s(EkWh) / (u.p(CapBat) * kilo));
  F(SOC, blocks::limited(u.d(SOC), u.s(SOC), u.s(SOC) - u.s(SOCraw), u.p(SOCmin), u.p(SOCmax)));
  F(FullMargin, u.s(FullMargin) - soc_margin - u.s(SOC) + u.p(SOCmax));
  F(FullFlag, switch_residual(u.d(FullFlag), u.s(FullFlag), u.s(one), u.s(zero)));
  F(EmptyMargin, u.s(EmptyMargin) - soc_margin + u.s(SOC) - u.p(SOCmin));
  F(EmptyFlag, switch_residual(u.d(EmptyFlag), u.s(EmptyFlag), u.s(one), u.s(zero)));
  F(Ipmax, u.s(Ipmax) - (1.0 - u.s(EmptyFlag)) * u.s(IpmaxV));
  F(Ipmin, u.s(Ipmin) + (1.0 - u.s(FullFlag)) * u.s(IpmaxV));
  F(IpcmdAux, u.s(IpcmdAux) - u.p(Paux) - u.s(IpcmdRaw));
}

void battery_update(const Unit& u, const EquationTypes&) {
  std::int32_t& z = u.d(SOC);
  const double raw = u.s(SOCraw);
  if (z == 0) z = limit_of(raw, u.p(SOCmin), u.p(SOCmax));
  else if (z == -1 && raw > u.p(SOCmin)) z = 0;
  else if (z == 1 && raw < u.p(SOCmax)) z = 0;
  u.d(FullFlag) = switch_position(u.s(FullMargin));
  u.d(EmptyFlag) = switch_position(u.s(EmptyMargin));
}

}  // namespace renewable
