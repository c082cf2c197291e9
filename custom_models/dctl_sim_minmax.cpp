// Simulation bounds monitors SIM_MINMAXVOLT and SIM_MINMAXSPEED: act on no
// equipment. From DEADTIME on, the first step at which the voltage magnitude
// of an energised bus (SIM_MINMAXVOLT) or the speed of a machine at an
// energised bus (SIM_MINMAXSPEED) lies strictly outside [min, max] reports
// every element out of its band; with action 0 the run then ends with an
// error, otherwise the monitor falls silent for the rest of the run.
//
// Working variables: 1 min, 2 max (pu), 3 DEADTIME (s), 4 action (unnamed),
// 5 time of the first violation (unnamed; -999 until one is found, so a
// restore of the initial state re-arms the monitor). No observables.
#include <cmath>
#include <optional>
#include <string>

#include "components/builtin_controllers.hpp"
#include "components/dctl.hpp"
#include "components/dctl_common.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "core/fformat.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "network/bus.hpp"
#include "network/island.hpp"

namespace {

using dctl::W;

enum Slot { low = 1, high, deadtime, action, first_violation };

// What differs between the two monitors.
struct Monitor {
  bool buses;               // buses (voltage) or machines (speed)
  const char* min_name;
  const char* max_name;
  const char* def_tag;
  const char* def_word;     // head of the field-count line
  const char* ini_tag;
  const char* ini_text;     // followed by the controller's name
  const char* what;         // followed by the element's name
  const char* violation_tag;
};

const Monitor voltage_monitor{true,
                              "VMIN",
                              "VMAX",
                              "def_eq_dctl_sim_minmaxvolt",
                              "DCTL SIM_MINMAXVOLT ",
                              "DCTL sim_minmaxvolt",
                              "VMAX must not be smaller than VMIN in DCTL SIM_MINMAXVOLT ",
                              "         Voltage out of bounds at bus ",
                              "DCTL sim_minmaxvolt "};
const Monitor speed_monitor{false,
                            "SPEEDMIN",
                            "SPEEDMAX",
                            "def_eq_dctl_sim_minmaxspeed",
                            "DCTL sim_minmaxspeed ",
                            "DCTL SIM_MINMAXSPEED",
                            "SPEEDMAX must not be smaller than SPEEDMIN in DCTL sim_minmaxspeed ",
                            "         Speed out of bounds at machine ",
                            "DCTL sim_minmaxspeed "};

void define(const Monitor& m, const fchar<20>& name, std::span<const fchar<20>> fields, double* wp, std::int32_t& NBW,
            char* WNAME) {
  const W w{wp};
  const dctl::RecordFields f(fields);
  if (f.count() != 4) return dctl::stop_request(m.def_tag, m.def_word + std::string(name.view()) + " needs 4 fields");
  if (const std::int32_t bad = f.reals(1, 4, w, low))
    return dctl::stop_request(m.def_tag, m.def_word + name.str() + dctl::not_a_number(bad, f[bad]));
  NBW = 5;
  dctl::name_slots(WNAME, {{low, m.min_name}, {high, m.max_name}, {deadtime, "DEADTIME"}});
}

void initialise(const Monitor& m, std::int32_t no, double* wp) {
  const W w{wp};
  if (w(high) < w(low)) return write_msg_and_stop(m.ini_tag, m.ini_text + DCTLNAME[no].str());
  w(first_violation) = -999.0;
}

void update(const Monitor& m, std::int32_t no, double* wp) {
  const W w{wp};
  const double t = dctl::now();
  if (!(w(deadtime) <= t && w(first_violation) <= 0.0)) return;
  const std::int32_t n = m.buses ? NBBUS : SYNC_mp_NBSYNC;
  // Built at the first violation only: the monitor runs at every step.
  std::string tag;
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t bus = m.buses ? k : INJ_mp_BUS_INJ[k];
    if (ISLAND_mp_ISL[bus] == 0) continue;
    const double value = m.buses ? dctl::voltage(k) : XSYNC_H[3][ADXSYNC[k] + 9];
    if (!(value < w(low) || value > w(high))) continue;
    if (tag.empty()) tag = m.violation_tag + DCTLNAME[no].str();
    const std::string text = (time_head(t) + m.what +
                              (m.buses ? BUS_mp_BUSNAME[k].str() : SYNCNAME[k].str()) + " : " + ff::F(value, 5, 2))
                                 .substr(0, 200);
    w(first_violation) = t;
    // Action 0 ends the run with an error at the engine's next check.
    const auto emit = [&](std::optional<std::int32_t> unit) {
      if (w(action) == 0.0)
        write_msg_and_stop(tag, text, unit);
      else
        write_msg(tag, text, unit);
    };
    emit(std::nullopt);
    if (SETTINGS_mp_DISP_DISC) emit(UNITS_mp_DISC);
  }
}

}  // namespace

// Neither monitor has observables.
void DEF_OBS_DCTL_SIM_MINMAXVOLT(std::int32_t, std::int32_t& NBOBS, char*) { NBOBS = 0; }
void EVAL_OBS_DCTL_SIM_MINMAXVOLT(std::int32_t, double, const double*, double*) {}
void DEF_OBS_DCTL_SIM_MINMAXSPEED(std::int32_t, std::int32_t& NBOBS, char*) { NBOBS = 0; }
void EVAL_OBS_DCTL_SIM_MINMAXSPEED(std::int32_t, double, const double*, double*) {}

void DEF_EQ_DCTL_SIM_MINMAXVOLT(std::int32_t, const fchar<20>& name, std::span<const fchar<20>> fields, double* w,
                                std::int32_t& NBW, char* WNAME) {
  define(voltage_monitor, name, fields, w, NBW, WNAME);
}
void INI_STAT_DCTL_SIM_MINMAXVOLT(std::int32_t no, double* w) { initialise(voltage_monitor, no, w); }
void UPD_W_DCTL_SIM_MINMAXVOLT(std::int32_t no, double* w) { update(voltage_monitor, no, w); }

void DEF_EQ_DCTL_SIM_MINMAXSPEED(std::int32_t, const fchar<20>& name, std::span<const fchar<20>> fields, double* w,
                                 std::int32_t& NBW, char* WNAME) {
  define(speed_monitor, name, fields, w, NBW, WNAME);
}
void INI_STAT_DCTL_SIM_MINMAXSPEED(std::int32_t no, double* w) { initialise(speed_monitor, no, w); }
void UPD_W_DCTL_SIM_MINMAXSPEED(std::int32_t no, double* w) { update(speed_monitor, no, w); }

// Both may raise the end flag.
void EQUIPMENT_DCTL_SIM_MINMAXVOLT(const double*, std::int32_t, dctl::Equipment& e) { e.end_flag(); }
void EQUIPMENT_DCTL_SIM_MINMAXSPEED(const double*, std::int32_t, dctl::Equipment& e) { e.end_flag(); }
