// Generator protections UVPROT (undervoltage) and LOSPROT (overspeed, a
// loss-of-synchronism protection): a machine is tripped once its measured
// quantity has stayed beyond a threshold for a delay, and the islands are
// rebuilt once the pass over the controllers is over.
//
//   UVPROT:  V < Vmin  (V of the monitored bus)       for t - t0 >= delay
//   LOSPROT: w > Wmax  (rotor speed, last accepted)   for t - t0 >= delay
//
// State: 0 normal, 1 timing, -1 spent (tripped, or for UVPROT the machine
// found out of service). The definition leaves the state slot alone: it
// starts at 0 because every definition starts from cleared working
// variables.
//
// UVPROT (8): 1 bus, 2 machine, 3 Vmin (named), 4 delay, 5 last voltage,
//   6 start of the undervoltage, 7 last update in undervoltage, 8 state.
// LOSPROT (7): 1 machine, 2 Wmax (named), 3 delay, 4 last speed, 5 start of
//   the overspeed, 6 last update in overspeed, 7 state.
#include <string>

#include "components/builtin_controllers.hpp"
#include "components/dctl.hpp"
#include "components/dctl_common.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "core/fformat.hpp"
#include "core/messages.hpp"
#include "core/search.hpp"
#include "core/simtime.hpp"

namespace {

using dctl::W;

// Where a protection keeps its timer.
struct TimerSlots {
  std::int32_t start, last, state;
};

// One update of a protection whose quantity is (or is not) beyond its
// threshold; true when the delay has run out and the machine must trip.
bool timed_out(W w, const TimerSlots& s, bool beyond, double delay, double t) {
  if (w(s.state) == -1.0) return false;
  if (!beyond) {
    w(s.state) = 0.0;
    return false;
  }
  if (w(s.state) == 0.0) {
    w(s.state) = 1.0;
    w(s.start) = w(s.last) = t;
    return false;
  }
  if (w(s.state) != 1.0) return false;
  w(s.last) = t;
  return t - w(s.start) >= delay;
}

// The trip: the machine out of service, its lines, the state spent, the
// islands rebuilt after the pass.
void trip(W w, const TimerSlots& s, std::int32_t m, double t, const std::string& log_text,
          const std::string& disc_text) {
  INJBR[m] = 0;
  const std::string time = time_head(t);
  const std::string machine = ff::A(SYNCNAME[m].view(), 10);
  write_log_line(time + log_text + machine + " tripped");
  dctl::trace(dctl::Trace::disc, dctl::Via::direct, {time + disc_text + machine + " tripped"});
  w(s.state) = -1.0;
  DCTL_REBUILD_ISLANDS = true;
}

constexpr TimerSlots uvprot_timer{6, 7, 8};
constexpr TimerSlots losprot_timer{5, 6, 7};

}  // namespace

// --- UVPROT ------------------------------------------------------------------

// Every refusal ends the start-up.
void DEF_EQ_DCTL_UVPROT(std::int32_t, const fchar<20>& name, std::span<const fchar<20>> fields, double* wp,
                        std::int32_t& NBW, char* WNAME) {
  const W w{wp};
  const dctl::RecordFields f(fields);
  const std::string head = "UVPROT " + ff::A(name.view(), 20);
  const auto refuse = [&](const std::string& text) { dctl::immediate_end(head + text); };
  if (f.count() < 4) return refuse(" has less than 4 fields");
  if (f.count() > 4) return refuse(" has more than 4 fields");
  const std::int32_t b = searn(f[1].trim());
  if (b == 0) return refuse(" involves an unknown monitored bus " + ff::A(f[1].view(), 18));
  w(1) = b;
  const std::int32_t m = searm(f[2].trim());
  if (m == 0) return refuse(" involves an unknown generator " + ff::A(f[2].view(), 20));
  w(2) = m;
  if (const std::int32_t bad = f.reals(3, 4, w, 3)) return refuse(dctl::not_a_number(bad, f[bad]));
  if (w(3) <= 0.0) return refuse(" has a negative voltage threshold");
  if (w(3) > 1.0) return refuse(" has a large voltage threshold");
  if (w(4) <= 0.0) return refuse(" has a negative time delay before tripping");
  NBW = 8;
  dctl::name_slots(WNAME, {{3, "Vmin"}});
}

void INI_STAT_DCTL_UVPROT(std::int32_t, double* wp) {
  const W w{wp};
  w(6) = 0.0;
  w(5) = dctl::voltage(dctl::index_of(w(1)));
}

void UPD_W_DCTL_UVPROT(std::int32_t, double* wp) {
  const W w{wp};
  const std::int32_t m = dctl::index_of(w(2));
  w(5) = dctl::voltage(dctl::index_of(w(1)));
  if (INJBR[m] == 0) w(8) = -1.0;  // opened by someone else: no trip line
  const double t = dctl::now();
  if (timed_out(w, uvprot_timer, w(5) < w(3), w(4), t))
    trip(w, uvprot_timer, m, t, " UVPROT:  Generator ", " UVPROT:   Generator ");
}

// --- LOSPROT -----------------------------------------------------------------

void DEF_EQ_DCTL_LOSPROT(std::int32_t, const fchar<20>& name, std::span<const fchar<20>> fields, double* wp,
                         std::int32_t& NBW, char* WNAME) {
  const W w{wp};
  const dctl::RecordFields f(fields);
  const std::string head = "LOSPROT " + ff::A(name.view(), 20);
  const auto refuse = [&](const std::string& text) { dctl::immediate_end(head + text); };
  if (f.count() < 3) return refuse(" has less than 3 fields");
  if (f.count() > 3) return refuse(" has more than 3 fields");
  const std::int32_t m = searm(f[1].trim());
  if (m == 0) return refuse(" involves an unknown controlled generator " + ff::A(f[1].view(), 18));
  w(1) = m;
  if (const std::int32_t bad = f.reals(2, 3, w, 2)) return refuse(dctl::not_a_number(bad, f[bad]));
  if (w(2) <= 0.0) return refuse(" has a negative max speed threshold");
  if (w(3) < 0.0) return refuse(" has a negative time delay before tripping");
  NBW = 7;
  dctl::name_slots(WNAME, {{2, "Wmax"}});
}

namespace {
// Rotor speed of machine m at the last accepted step (its tenth state), pu.
double accepted_speed(std::int32_t m) { return XSYNC_H[3][ADXSYNC[m] + 9]; }
}  // namespace

void INI_STAT_DCTL_LOSPROT(std::int32_t, double* wp) {
  const W w{wp};
  w(6) = 0.0;
  w(4) = accepted_speed(dctl::index_of(w(1)));
}

// The speed is tested whatever the machine's breaker.
void UPD_W_DCTL_LOSPROT(std::int32_t, double* wp) {
  const W w{wp};
  const std::int32_t m = dctl::index_of(w(1));
  w(4) = accepted_speed(m);
  const double t = dctl::now();
  if (timed_out(w, losprot_timer, w(4) > w(2), w(3), t))
    trip(w, losprot_timer, m, t, " LOSPROT: Generator ", " LOSPROT: Generator ");
}

// The in-service flag of the machine.
void EQUIPMENT_DCTL_UVPROT(const double* w, std::int32_t NBW, dctl::Equipment& e) {
  e.injection(dctl::index_in(w, NBW, 2));
}
void EQUIPMENT_DCTL_LOSPROT(const double* w, std::int32_t NBW, dctl::Equipment& e) {
  e.injection(dctl::index_in(w, NBW, 1));
}
