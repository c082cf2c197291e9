// Fault ride-through trip FRT: an injector is taken out of service when the
// voltage V of its bus violates a voltage-time characteristic.
//
//   first stage, started by V < Vd:  after T1 the voltage must stay above
//     V1 until T2, above V2 from T2 on (times from the start);
//   second stage, started by V < Vr while the first is idle: the voltage
//     must be back above Vr within T3 (reported with the word LVRT);
//   V > Vr clears both timers.
//
// Working variables (12): 1 V1, 2 T1, 3 V2, 4 T2, 5 Vd, 6 T3, 7 Vr,
// 8 start of the first timer and 9 of the second (the largest double while
// idle), 10 injector, 11 its bus, 12 unused.
// Observables: Vmon (V), tim1, tim2 (the two timer starts).
#include <limits>
#include <string>

#include "components/builtin_controllers.hpp"
#include "components/dctl_common.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/search.hpp"

namespace {

using dctl::W;

enum Slot { V1 = 1, T1, V2, T2, Vd, T3, Vr, timer1, timer2, injector, bus };

constexpr double idle = std::numeric_limits<double>::max();

void trip(W w, double t, const char* word) {
  const std::int32_t i = dctl::index_of(w(injector));
  INJBR[SYNC_mp_NBSYNC + i] = 0;
  dctl::trace(dctl::Trace::disc, dctl::Via::direct,
              {"t =  " + ff::F(t, 8, 4) + " DEL DCTL " + word + ff::X(16) + ff::A(UDIM_mp_INJNAME[i].view(), 20) +
               " has tripped"});
}

}  // namespace

void DEF_EQ_DCTL_FRT(std::int32_t, const fchar<20>& name, std::span<const fchar<20>> fields, double* wp,
                     std::int32_t& NBW, char*) {
  const W w{wp};
  const dctl::RecordFields f(fields);
  constexpr const char* tag = "def_eq_dctl_FRT";
  if (f.count() != 8) return dctl::stop_request(tag, "DCTL FRT " + name.str() + " needs 8 fields");
  const std::int32_t i = SEARCH_MOD_mp_SEARI(f[1].trim());
  if (i == 0)
    return dctl::stop_request(tag, "FRT " + name.str() + " involves an unknown controlled injector " + f[1].str());
  if (const std::int32_t bad = f.reals(2, 8, w, V1))
    return dctl::stop_request(tag, "FRT " + name.str() + dctl::not_a_number(bad, f[bad]));
  w(injector) = i;
  w(bus) = INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + i];
  NBW = 12;
}

void DEF_OBS_DCTL_FRT(std::int32_t, std::int32_t& NBOBS, char* OBSNAME) {
  NBOBS = 3;
  blocks::write_names(OBSNAME, {"Vmon", "tim1", "tim2"});
}

void INI_STAT_DCTL_FRT(std::int32_t, double* wp) {
  const W w{wp};
  w(timer1) = w(timer2) = idle;
}

void UPD_W_DCTL_FRT(std::int32_t, double* wp) {
  const W w{wp};
  if (INJBR[SYNC_mp_NBSYNC + dctl::index_of(w(injector))] == 0) return;
  const double t = dctl::now(), V = dctl::voltage(dctl::index_of(w(bus)));
  if (t > w(timer1)) {
    const double e1 = t - w(timer1);
    const double floor = e1 < w(T2) ? w(V1) : w(V2);
    if (e1 >= w(T1) && V < floor) return trip(w, t, "FRT");
  } else if (V < w(Vd)) {
    w(timer1) = t;
  }
  if (w(timer1) > t) {
    if (t > w(timer2)) {
      if (t - w(timer2) >= w(T3) && V < w(Vr)) return trip(w, t, "LVRT");
    } else if (V < w(Vr)) {
      w(timer2) = t;
    }
  }
  if (V > w(Vr)) w(timer1) = w(timer2) = idle;
}

void EVAL_OBS_DCTL_FRT(std::int32_t, double, const double* wp, double* obs) {
  const W w{const_cast<double*>(wp)};
  obs[0] = dctl::voltage(dctl::index_of(w(bus)));
  obs[1] = w(timer1);
  obs[2] = w(timer2);
}

// The in-service flag of its injector.
void EQUIPMENT_DCTL_FRT(const double* w, std::int32_t NBW, dctl::Equipment& e) {
  const std::int32_t i = dctl::index_in(w, NBW, injector);
  if (i >= 1) e.injection(SYNC_mp_NBSYNC + i);
}
