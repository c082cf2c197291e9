// Automatic shunt switching VELK: seven stages change the susceptance of one
// in-service shunt of a bus by fixed amounts, each once, after its voltage
// condition has held for its delay:
//
//   S01, S02       V < threshold           add capacitance (amount >= 0)
//   SH1, SH2, SH3  Vo - V > threshold      add capacitance
//   SU1, SU2       V > threshold           remove capacitance (amount <= 0)
//
// Vo is the bus voltage at initialisation. The stages are tried in the order
// S01, SH1, S02, SH2, SH3, SU1, SU2; at most one acts per update, and its
// action restarts the delays of the other running stages. The total change
// stays within [LMLP, LMLN], which the definition tightens to what the
// shunts of the bus allow: it can neither take away more than the shunts in
// service give, nor add more than those out of service would. A bus without
// any shunt out of service therefore gets no capacitance added (LMLN is
// tightened to 0), whatever the stages say.
//
// Working variables (34): 1 bus; for the stages in the order S01, S02, SH1,
// SH2, SH3, SU1, SU2 the triples (threshold, delay, amount) in 2..22;
// 23 LMLN, 24 LMLP; 25..31 the stage timers in the same order (-2 idle,
// the start time while the condition holds, -1 spent); 32 the total change;
// 33 Vo; 34 the shunt changed. Amounts and limits in pu of the base of the
// bus's network system.
#include <algorithm>
#include <cmath>
#include <string>

#include "components/builtin_controllers.hpp"
#include "components/dctl_common.hpp"
#include "core/fformat.hpp"
#include "core/search.hpp"
#include "network/island.hpp"
#include "network/net_topo.hpp"
#include "network/shunt.hpp"

namespace {

using dctl::W;

enum Slot { bus = 1, lmln = 23, lmlp = 24, total = 32, v0 = 33, shunt = 34 };

enum class Condition { below, dropped, above };

struct Stage {
  std::int32_t threshold;  // then delay, amount
  std::int32_t timer;
  Condition condition;
  const char* disc_piece;  // after the amount
  const char* cont_reason;
};

// In the order of the update.
constexpr Stage stages[] = {
    {2, 25, Condition::below, " pu due to V<S01", "V<S01"},
    {8, 27, Condition::dropped, " pu due to Vo-V>SH1", "Vo-V>SH1"},
    {5, 26, Condition::below, " pu due to V<S02", "V<S02"},
    {11, 28, Condition::dropped, " pu  due to Vo-V>SH2", "Vo-V>SH2"},
    {14, 29, Condition::dropped, " pu  due to Vo-V>SH3", "Vo-V>SH3"},
    {17, 30, Condition::above, " pu  due to V>SU1", "V>SU1"},
    {20, 31, Condition::above, " pu  due to V>SU2", "V>SU2"},
};

constexpr double idle = -2.0, spent = -1.0;

bool holds(const Stage& s, W w, double V) {
  const double th = w(s.threshold);
  switch (s.condition) {
    case Condition::below: return V < th;
    case Condition::dropped: return w(v0) - V > th;
    case Condition::above: return V > th;
  }
  return false;
}

void report(const Stage& s, W w, double t, double a) {
  const std::int32_t b = dctl::index_of(w(bus));
  const double m = std::abs(a), sb = bus_base(b);
  const bool up = s.condition != Condition::above;
  const std::string time = "t =  " + ff::F(t, 8, 4);
  const std::string bname = ff::A(BUS_mp_BUSNAME[b].view(), 18);
  dctl::trace(dctl::Trace::disc, dctl::Via::direct,
              {time + " DEL DCTL VELK " + ff::X(16) + bname + (up ? "   BSH +" : "   BSH -") + ff::F(m, 6, 3) +
               s.disc_piece});
  dctl::trace(dctl::Trace::cont, dctl::Via::direct,
              {time + (up ? " VELK increases Bsh at bus " : " VELK decreases Bsh at bus ") + bname + " by " +
               ff::F(m * sb, 6, 1) + " Mvar due to " + s.cont_reason});
}

}  // namespace

void DEF_EQ_DCTL_VELK(std::int32_t, const fchar<20>& name, std::span<const fchar<20>> fields, double* wp,
                      std::int32_t& NBW, char* WNAME) {
  const W w{wp};
  const dctl::RecordFields f(fields);
  const std::string tag = "def_eq_dctl_velk: " + name.str();
  const std::string head = "VELK " + ff::A(name.view(), 20);
  const auto refuse = [&](const std::string& text) { dctl::stop_request(tag, head + text); };
  if (f.count() != 24) return refuse(" has less than 24 fields " + ff::I(f.count(), 3));
  const std::int32_t b = searn(f[1].trim());
  if (b == 0) return refuse(" involves an unknown bus " + ff::A(f[1].view(), 18));
  w(bus) = b;
  const double sb = bus_base(b);
  if (const std::int32_t bad = f.reals(2, 24, w, 2)) return refuse(dctl::not_a_number(bad, f[bad]));
  struct Amount {
    std::int32_t slot;
    bool positive;  // the sign the amount must have
    const char* piece;
  };
  for (const Amount& a : {Amount{4, true, " has a negative PXL1 parameter"}, Amount{7, true, " has a negative PXL2 parameter"},
                          Amount{10, true, " has a negative PXL3 parameter"},
                          Amount{13, true, " has a negative PXL4 parameter"},
                          Amount{16, true, " has a negative PXL5 parameter"},
                          Amount{19, false, " has a positive PXL6 parameter"},
                          Amount{22, false, " has a positive PXL7 parameter"}}) {
    if (a.positive ? w(a.slot) < 0.0 : w(a.slot) > 0.0) return refuse(a.piece);
    w(a.slot) /= sb;
  }
  if (w(lmln) < 0.0) return refuse(" has a negative LMLN parameter");
  if (w(lmlp) > 0.0) return refuse(" has a positive LMLP parameter");
  double upper = w(lmln) / sb, lower = w(lmlp) / sb;
  NBW = 34;
  double in_service = 0.0, out_of_service = 0.0;
  std::int32_t d = 0;
  for (std::int32_t j = 1; j <= NBSHUNT; ++j) {
    if (SHUBUS[j] != b) continue;
    if (SHUNT_mp_SHUBR[j] == 1) {
      in_service += SHUNT_mp_BSH[j];
      d = j;
    } else {
      out_of_service += SHUNT_mp_BSH[j];
    }
  }
  if (in_service >= 0.0) lower = std::max(lower, -in_service);
  else upper = std::min(upper, -in_service);
  if (out_of_service >= 0.0) upper = std::min(upper, out_of_service);
  else lower = std::max(lower, out_of_service);
  w(lmln) = upper;
  w(lmlp) = lower;
  if (d == 0)
    return refuse(" controlling bus " + ff::A(f[1].view(), 18) +
                  " : there must be at least one shunt connected to this bus");
  w(shunt) = d;
}

void INI_STAT_DCTL_VELK(std::int32_t, double* wp) {
  const W w{wp};
  for (std::int32_t k = 25; k <= 31; ++k) w(k) = idle;
  w(total) = 0.0;
  w(v0) = dctl::voltage(dctl::index_of(w(bus)));
}

void UPD_W_DCTL_VELK(std::int32_t, double* wp) {
  const W w{wp};
  const std::int32_t b = dctl::index_of(w(bus));
  if (ISLAND_mp_ISL[b] == 0) return;
  const double V = dctl::voltage(b), t = dctl::now();
  for (const Stage& s : stages) {
    double& timer = w(s.timer);
    if (timer == spent) continue;
    if (!holds(s, w, V)) {
      timer = idle;
      continue;
    }
    if (timer == idle) timer = t;
    const double delay = w(s.threshold + 1), a = w(s.threshold + 2);
    const bool room = s.condition == Condition::above ? w(total) + a >= w(lmlp) - dctl::margin
                                                      : w(total) + a <= w(lmln) + dctl::margin;
    if (t - timer < delay || !room) continue;
    w(total) += a;
    timer = spent;
    const std::int32_t k = dctl::index_of(w(shunt));
    SHUNT_mp_BSH[k] += a;
    report(s, w, t, a);
    for (const Stage& other : stages)
      if (w(other.timer) >= 0.0) w(other.timer) = t;
    return;
  }
}

// The susceptance of its shunt.
void EQUIPMENT_DCTL_VELK(const double* w, std::int32_t NBW, dctl::Equipment& e) {
  e.shunt(dctl::index_in(w, NBW, shunt));
}
