// Application of the disturbance table's events at their times.
#include "events/disturb.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fileio.hpp"
#include "core/fformat.hpp"
#include "core/messages.hpp"
#include "core/run_files.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "events/simul_interrupt.hpp"
#include "core/units.hpp"
#include "events/chgprm.hpp"
#include "events/event_fields.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/connectivity.hpp"
#include "network/island.hpp"
#include "network/net_topo.hpp"
#include "network/shunt.hpp"
#include "network/voltage.hpp"

namespace {

constexpr std::string_view tag = "apply_disturb";
constexpr std::size_t echo_len = 130;  // characters of an entry echoed on the traces

using Result = std::optional<EventFailure>;


Result missing() { return EventFailure{std::string(kMissingFields)}; }
Result bad_field() { return EventFailure{std::string(kBadField)}; }
Result mistake(std::string_view what) { return EventFailure{std::string(kMistake) + std::string(what)}; }

// Injection number of the voltage-fault injector, 0 when the case has none.
std::int32_t vfault_injection() {
  const std::int32_t k = DISTURB_mp_VFAULT_INJ_NUM;
  return k > SYNC_mp_NBSYNC && k <= SYNC_mp_NBSYNC + UDIM_mp_NBINJ ? k : 0;
}

bool vfault_in_service() {
  const std::int32_t k = vfault_injection();
  return k != 0 && INJBR[k] == 1;
}

void write_disc(std::string_view line) {
  if (SETTINGS_mp_DISP_DISC) fio::write_line(UNITS_mp_DISC, line);
}

// The events of one call, with the caller's flags and the values they had on
// entry (CONTINUE SOLVER puts some of them back).
class Application {
 public:
  Application(double t, std::int32_t& nstep_restart, logical& hreset, logical& jac_refresh,
              std::span<logical> subnetjacupd, std::span<logical> busjacupd)
      : t_(t),
        nstep_restart_(nstep_restart),
        hreset_(hreset),
        jac_refresh_(jac_refresh),
        subnetjacupd_(subnetjacupd),
        busjacupd_(busjacupd),
        nstep_restart_in_(nstep_restart),
        busjacupd_in_(busjacupd.begin(), busjacupd.end()) {}

  // Carries out entry d; false when the call must end here (an error, which
  // this reports, or an entry that ends the call quietly).
  bool apply(std::int32_t d) {
    d_ = d;
    const EventFields f(DISTTEXT[d].trim());
    const Result r = event(f);
    if (r) report(*r);
    return !r && !end_call_;
  }

 private:
  Result event(const EventFields& f) {
    const std::string_view key = f.text(1);
    if (key == "LFRESV") return lfresv(f);
    if (key == "JAC") return jac(f);
    if (key == "BREAKER") return breaker(f);
    if (key == "FAULT") return fault(f);
    if (key == "VFAULT") return vfault(f);
    if (key == "CLEAR") return clear(f);
    if (key == "CHGPRM") return chgprm(f);
    if (key == "CONTINUE") return cont(f);
    if (key == "STOP") return std::nullopt;
    return mistake("unknown disturbance type");
  }

  // The reason is always on the log, which every run has, and kept as the
  // last message; a failure that belongs with the events is also on the
  // discrete trace.
  void report(const EventFailure& e) {
    const std::string line = time_head(t_) + e.message;
    if (e.on_disc_trace && SETTINGS_mp_DISP_DISC) fio::write_line(UNITS_mp_DISC, line);
    write_msg_and_stop_detail(tag, line);
    if (e.show_entry) fio::write_line(UNITS_mp_LOG, DISTTEXT[d_].trim());
  }

  // Events that disturb the system restart the integration with a minimum
  // step and fresh Jacobians.
  void restart() {
    nstep_restart_ = 0;
    hreset_ = 1;
    jac_refresh_ = 1;
  }

  Result lfresv(const EventFields& f) {
    if (is_blank(f.text(2))) {
      end_call_ = true;
      return std::nullopt;
    }
    // A dump that cannot be written is lost, but not silently; the run goes
    // on. One that would replace an input or another output of the run is
    // never written.
    const std::string name(f.text(2));
    if (const std::string clash = run_files::refusal_for_dump(name); !clash.empty()) {
      write_msg_warning(tag, "");
      fio::write_line(UNITS_mp_LOG, time_head(t_) + " " + clash + ": load-flow dump not written");
      fio::write_line(UNITS_mp_LOG, DISTTEXT[d_].trim());
      return std::nullopt;
    }
    if (!write_lf_dump(name)) {
      write_msg_warning(tag, "");
      fio::write_line(UNITS_mp_LOG, time_head(t_) + " Unable to open " + name + " file");
    }
    return std::nullopt;
  }

  Result jac(const EventFields& f) {
    if (coi_frame()) {
      write_msg_warning(tag, "");
      fio::write_line(UNITS_mp_LOG,
                      time_head(t_) + " Warning: this feature has not been thoroughly tested with COI reference frame");
      fio::write_line(UNITS_mp_LOG, DISTTEXT[d_].trim());
      end_call_ = true;
      return std::nullopt;
    }
    if (is_blank(f.text(2))) return EventFailure{" Mistake in disturbance description: cannot give empty file name"};
    JAC_DUMP_NAME.assign(f.text(2));
    JAC_DUMP_REQ = 1;
    jac_refresh_ = 1;
    if (SETTINGS_mp_DISP_DISC) write_msg("dampjac", JAC_DUMP_NAME.trim(), UNITS_mp_DISC);
    return std::nullopt;
  }

  Result breaker(const EventFields& f) {
    if (!f.has(2)) return missing();
    const std::string_view kind = f.text(2);
    if (kind == "BRANCH") {
      if (!f.has(5)) return missing();
      std::int32_t s1 = 0, s2 = 0;
      if (!f.integer(4, s1) || !f.integer(5, s2)) return bad_field();
      const std::int32_t k = searb(f.text(3));
      if (k == 0) return mistake("branch unknown");
      if ((s1 != 0 && s1 != 1) || (s2 != 0 && s2 != 1)) return mistake("breaker status must be 0 or 1");
      BRANCH_mp_BRABR_ORIG[k] = s1;
      BRANCH_mp_BRABR_EXTR[k] = s2;
    } else if (kind == "SYNC_MACH" || kind == "INJ" || kind == "TWOP") {
      if (!f.has(4)) return missing();
      std::int32_t s = 0;
      if (!f.integer(4, s)) return bad_field();
      if (kind == "SYNC_MACH") {
        const std::int32_t m = searm(f.text(3));
        if (m == 0) return mistake("unknown sync machine");
        if (s != 0) return mistake("breaker status must be 0");
        INJBR[m] = 0;
      } else if (kind == "INJ") {
        const std::int32_t i = SEARCH_MOD_mp_SEARI(f.text(3));
        if (i == 0) return mistake("unknown injector");
        if (s != 0) return mistake("breaker status must be 0");
        INJBR[SYNC_mp_NBSYNC + i] = 0;
      } else {
        const std::int32_t k = seart(f.text(3));
        if (k == 0) return mistake("unknown twoport");
        if (s != 0) return mistake("breaker status must be 0");
        TWOP_mp_TWOPBR[k] = 0;
        if (const std::int32_t b = TWOPBRA[k]; b > 0) {
          BRANCH_mp_BRABR_ORIG[b] = 0;
          BRANCH_mp_BRABR_EXTR[b] = 0;
        }
      }
    } else {
      return bad_field();
    }
    restart();
    CONNECTIVITY_MOD_mp_CONNECTIVITY();
    if (ISLAND_mp_NBISL == 0) return EventFailure{"No energized island in the system. Game over !", false};
    CONNECTIVITY_MOD_mp_CLEAR_NON_ENERG();
    return std::nullopt;
  }

  // A fault of zero impedance: the admittance is capped so that the network
  // equations treat the bus as solidly faulted.
  void solid_fault(std::int32_t bus, std::string_view note) {
    GFAULT[bus] = 10.0 * MAXFAULT;
    BFAULT[bus] = 10.0 * MAXFAULT;
    YFAULT[bus] = std::hypot(GFAULT[bus], BFAULT[bus]);
    write_disc(time_head(t_) + std::string(note) + std::string(BUS_mp_BUSNAME[bus].trim()));
  }

  // The kind word of FAULT, VFAULT and CLEAR.
  static Result bus_kind(const EventFields& f) {
    if (!f.has(2)) return missing();
    if (f.text(2) != "BUS") return bad_field();
    return std::nullopt;
  }

  Result fault(const EventFields& f) {
    if (Result r = bus_kind(f)) return r;
    if (!f.has(3)) return missing();
    const std::int32_t bus = searn(f.text(3));
    if (bus == 0) return mistake("bus unknown");
    if (!f.has(4)) return missing();
    double r = 0.0, x = 0.0;
    if (!f.real(4, r) || (f.has(5) && !f.real(5, x))) return bad_field();

    // Per unit on the base of the bus's own network system.
    const double zbase = VNOM[bus] * VNOM[bus] / bus_base(bus);
    const double rpu = r / zbase;
    const double xpu = x / zbase;
    if (rpu > 0.0 || xpu > 0.0) {
      const double z2 = rpu * rpu + xpu * xpu;
      const double g = rpu / z2;
      const double b = -xpu / z2;
      // An impedance too large for a double gives no admittance at all.
      if (!std::isfinite(g) || !std::isfinite(b))
        return EventFailure{" Something terribly wrong with the FAULT description", false, true};
      if (std::hypot(g, b) > MAXFAULT) {
        solid_fault(bus, " Forced zero-impedance fault at bus ");
      } else {
        GFAULT[bus] = g;
        BFAULT[bus] = b;
        YFAULT[bus] = std::hypot(g, b);
      }
    } else if (rpu == 0.0 && xpu == 0.0) {
      solid_fault(bus, " Zero-resistance fault at bus ");
    } else {
      return EventFailure{" Something terribly wrong with the FAULT description", false, true};
    }
    restart();
    return std::nullopt;
  }

  Result vfault(const EventFields& f) {
    if (Result r = bus_kind(f)) return r;
    if (!f.has(4)) return missing();
    double v = 0.0;
    if (!f.real(4, v)) return bad_field();
    const std::int32_t bus = searn(f.text(3));
    if (bus == 0) return mistake("bus unknown");
    DISTURB_mp_VFAULT_VAL = v;
    if (v <= 0.005) {
      solid_fault(bus, " Zero-resistance fault at bus ");
      restart();
      return std::nullopt;
    }
    DISTURB_mp_VFAULT_BFAULT_VAL = v > 0.8 ? 100.0 : v > 0.5 ? 300.0 : v > 0.1 ? 1500.0 : 2500.0;
    const std::int32_t k = vfault_injection();
    if (k == 0) return EventFailure{" The voltage-fault injector is not available in this case"};
    INJ_mp_BUS_INJ[k] = bus;
    INJBR[k] = 1;
    restart();
    DISTURB_mp_VFAULT_V_PRE = std::hypot(VOLTAGE_mp_VX_H[bus], VOLTAGE_mp_VY_H[bus]);
    return std::nullopt;
  }

  Result clear(const EventFields& f) {
    if (Result r = bus_kind(f)) return r;
    std::int32_t bus = 0;
    std::string name;
    if (f.has(3)) {
      name = f.text(3);
      bus = searn(name);
      if (bus == 0) return EventFailure{" Mistake in disturbance description: bus unknown"};
    } else {
      bus = sear_fault_bus();
      if (bus != 0) {
        // The entry records which bus it cleared.
        DISTTEXT[d_].assign(std::string(DISTTEXT[d_].trim()) + " " + std::string(BUS_mp_BUSNAME[bus].view()));
      } else {
        bus = 1;
      }
    }
    if (YFAULT[bus] == 0.0 && !vfault_in_service()) {
      fio::write_line(UNITS_mp_LOG, time_head(t_) + " No fault to be cleared at bus " + name + ". No action taken");
    } else {
      GFAULT[bus] = 0.0;
      BFAULT[bus] = 0.0;
      YFAULT[bus] = 0.0;
    }
    restart();
    if (const std::int32_t k = vfault_injection(); k != 0) INJBR[k] = 0;
    return std::nullopt;
  }

  Result chgprm(const EventFields& f) {
    restart();
    if (!f.has(2)) return missing();
    const std::string_view kind = f.text(2);
    if (kind == "BRANCH") return branch_parameter(f);
    if (kind == "SHUNT") return shunt_parameter(f);
    return CHGPRM_mp_ADD_RAMP(f, t_, busjacupd_);
  }

  static Result branch_parameter(const EventFields& f) {
    if (!f.has(5)) return missing();
    double value = 0.0;
    if (!f.real(5, value)) return bad_field();
    const std::int32_t k = searb(f.text(3));
    if (k == 0) return mistake("branch unknown");
    if (f.text(4) == "MAGN")
      BRANCH_mp_MAGN[k] += value / 100.0;
    else if (f.text(4) == "PHAN")
      BRAPHASE[k] += value / DEGRAD;
    else
      return mistake("unknown parameter");
    return std::nullopt;
  }

  // CHGPRM SHUNT name parameter value [unit]. Besides the unit words the
  // conversions below name, none is accepted: a value in any other unit
  // would silently be taken for another quantity.
  Result shunt_parameter(const EventFields& f) const {
    const std::string_view head = DISTTEXT[d_].view().substr(0, 113);
    const bool with_unit = head.find("MVAR") != std::string_view::npos || head.find('%') != std::string_view::npos ||
                           head.find("SETP") != std::string_view::npos;
    if (!f.has(with_unit ? 6 : 5)) return missing();
    double value = 0.0;
    if (!f.real(5, value)) return bad_field();
    const std::string unit(with_unit ? rtrim(f.word(6, 8)) : "");
    const bool percent = unit == "%" || unit == "SETP%";
    const bool setp = unit.starts_with("SETP");
    const bool mvar = unit.find("MVAR") != std::string::npos;
    if (with_unit && !(percent || unit == "SETP" || unit == "SETPMVAR" || unit.starts_with("MVAR")))
      return bad_field();
    const std::int32_t s = sears(f.text(3));
    if (s == 0) return mistake("shunt unknown");

    const double b = SHUNT_mp_BSH[s];
    const std::int32_t bus = SHUBUS[s];
    const double v = VNOM[bus];
    const double sb = bus_base(bus);
    const std::string_view prm = f.text(4);
    double d = 0.0;
    if (percent)
      d = value * b / 100.0;
    else if (prm == "QNOM" || mvar)
      d = value / sb;
    else if (prm == "BSH")
      d = value * v * v / sb;
    else
      return mistake("unknown parameter");
    if (setp) d -= b;
    SHUNT_mp_BSH[s] = b + d;
    return std::nullopt;
  }

  Result cont(const EventFields& f) {
    if (!f.has(2)) return std::nullopt;
    if (f.text(2) == "SOLVER") return solver(f);
    if (f.text(2) == "DISPLAY") {
      if (!f.has(3)) return std::nullopt;
      double step = 0.0;
      if (!f.real(3, step)) return bad_field();
      // The observables are recorded every plot step: it must move time on.
      if (step <= 0.0) return mistake("plot step <= 0 in CONTINUE DISPLAY statement:");
      PLOT_STEP = step;
      return std::nullopt;
    }
    fio::write_line(UNITS_mp_LOG, "Ignored CONTINUE statement: ");
    fio::write_line(UNITS_mp_LOG, time_head(t_) + std::string(9, ' ') + std::string(DISTTEXT[d_].trim()));
    return std::nullopt;
  }

  Result solver(const EventFields& f) {
    if (!f.has(6)) return std::nullopt;
    double h_max = 0.0, h_min = 0.0, tol = 0.0;
    if (!f.real(4, h_max) || !f.real(5, h_min) || !f.real(6, tol)) return bad_field();
    const std::string_view method = f.text(3);
    if (method != "TR" && method != "BE" && method != "BD")
      return mistake("ignored unknown method in CONTINUE SOLVER statement:");
    INT_SCHEME.assign(method);
    if (tol < 0.0) return mistake("latenttol < 0 in CONTINUE SOLVER statement:");
    latenttol = tol;
    if (h_max < h_min) return mistake("hbar < hmin in CONTINUE SOLVER statement:");
    // A step bound of zero would stall the integration, and one the clock
    // cannot resolve up to the STOP time would leave the time in place.
    if (h_min <= 0.0) return mistake("hmin <= 0 in CONTINUE SOLVER statement:");
    if (!(h_min > smallest_resolved_step(TDIST[NBDIST])))
      return mistake("hmin too small for the time to move in CONTINUE SOLVER statement:");
    nstep_restart_ = nstep_restart_in_;
    hbar = h_max;
    hmin = h_min;
    hreset_ = 0;
    if (!f.has(7)) return std::nullopt;

    const std::string code(rtrim(f.word(7, 3)));
    if (code == "ALL") {
      jac_refresh_ = 1;
    } else if (code == "NET") {
      jac_refresh_ = 0;
      for (logical& s : subnetjacupd_) s = 1;
      restore_busjacupd();
    } else if (code == "ABL") {
      jac_refresh_ = 0;
      for (std::size_t b = 1; b < busjacupd_.size(); ++b) busjacupd_[b] = 1;
    } else if (code == "IBL") {
      jac_refresh_ = 0;
    } else if (code == "NOT") {
      jac_refresh_ = 0;
      restore_busjacupd();
    } else {
      return mistake("ignored unknown Jacobian code in CONTINUE SOLVER statement:");
    }
    return std::nullopt;
  }

  void restore_busjacupd() { std::copy(busjacupd_in_.begin(), busjacupd_in_.end(), busjacupd_.begin()); }

  const double t_;
  std::int32_t& nstep_restart_;
  logical& hreset_;
  logical& jac_refresh_;
  std::span<logical> subnetjacupd_;
  std::span<logical> busjacupd_;
  const std::int32_t nstep_restart_in_;
  const std::vector<logical> busjacupd_in_;
  std::int32_t d_ = 0;
  bool end_call_ = false;
};

}  // namespace

void DISTURB_MOD_mp_APPLY_DISTURB(double& TNEXT, std::int32_t& NSTEP_RESTART, logical& HRESET, logical& JAC_REFRESH,
                                  std::span<logical> SUBNETJACUPD, std::span<logical> BUSJACUPD) {
  const double t = SIMTIME_mp_T_H[3];
  const std::int32_t nb = NBDIST;
  TNEXT = nb >= 1 ? TDIST[1] : t;
  if (t != 0.0 && SETTINGS_mp_DISP_CONT)
    fio::write_line(UNITS_mp_OUT, time_head(t) + "          Horizon reached ");

  Application app(t, NSTEP_RESTART, HRESET, JAC_REFRESH, SUBNETJACUPD, BUSJACUPD);
  for (std::int32_t d = 1; d <= nb; ++d) {
    // Due by the time tolerance the engines step by: a rule that depends on
    // hmin finds no event due once hmin is below the spacing of doubles at
    // t, and applies them early by up to hmin/2 otherwise.
    if (!time_reached(t, TDIST[d])) continue;
    TNEXT = d == nb ? t : TDIST[d + 1];
    if (DIST_DONE[d]) continue;

    const std::string echo = time_head(t) + " " + std::string(rtrim(DISTTEXT[d].view().substr(0, echo_len)));
    if (SETTINGS_mp_DISP_CONT) fio::write_line(UNITS_mp_OUT, echo);
    if (SETTINGS_mp_DISP_DISC) fio::write_line(UNITS_mp_DISC, echo);
    DIST_DONE[d] = 1;
    if (!app.apply(d)) return;
  }
}

bool stop_entry_applied() { return NBDIST < 1 || DIST_DONE[NBDIST] != 0; }
