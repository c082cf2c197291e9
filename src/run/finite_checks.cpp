/*
 * Checks, after each start-up step, that the tables it filled hold only finite numbers, and
 * refuses the first value that is not. Each public check walks units 1 to their count. It hands
 * columns_finite a list of Column entries: a per-unit table, its description and an optional
 * scaled description with its factor. Pooled vectors go to slice_finite, using the unit's
 * addresses from first to the next unit's first minus 1. Both helpers refuse through refuse(), so
 * every `&&`/`||` chain stops at the first failure, with the error flag raised and the unit and
 * quantity named.
 */
#include "run/finite_checks.hpp"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "components/dctl.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/messages.hpp"
#include "events/flows.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/load.hpp"
#include "network/net_topo.hpp"
#include "network/shunt.hpp"
#include "network/voltage.hpp"

namespace {

// The message is the unit kind, the name with trailing blanks trimmed, " : ", then the quantity.
// It always returns false so callers can return its result directly.
bool refuse(const char* tag, std::string_view unit, std::string_view name, const std::string& what) {
  write_msg_and_stop(tag, std::string(unit) + " " + std::string(rtrim(name)) + " : " + what + " is not a finite number");
  return false;
}

// One per-unit table and what its values are. A value that is recorded or
// reported in MW or Mvar (times its base power, and times the square of
// the load-flow voltage for an admittance) must stay finite as such too:
// `scaled` tells what it is then, and `scale` is that factor.
struct Column {
  // Indexed by unit number; every loop here starts at 1.
  const double* values;
  const char* what;
  // Null means only the per-unit value is checked, as for the shunt conductances.
  const char* scaled = nullptr;
  // Read only when `scaled` is not null.
  double scale = 0.0;
};

// Every column at unit k.
bool columns_finite(const char* tag, std::string_view unit, std::string_view name, std::int32_t k,
                    std::initializer_list<Column> columns) {
  // The order of the list decides which quantity is named when several are not finite.
  for (const Column& c : columns) {
    if (!std::isfinite(c.values[k])) return refuse(tag, unit, name, c.what);
    // A finite value times a finite factor can still overflow: 1e307 pu times a base of 100 is an
    // infinity. It is refused under the scaled description, not the per-unit one.
    if (c.scaled != nullptr && !std::isfinite(c.values[k] * c.scale)) return refuse(tag, unit, name, c.scaled);
  }
  // Reached when every column is finite at k, and also for an empty list.
  return true;
}

// The square of the load-flow voltage of bus b times its base power: what
// turns an admittance at that bus into the power it takes there.
double power_scale(std::int32_t b) { return BUS_mp_MAGV0[b] * BUS_mp_MAGV0[b] * bus_base(b); }

// A unit's slice first .. last of a pooled vector; `names` (may be null)
// names each entry, otherwise the entry's place in the slice does.
bool slice_finite(const char* tag, std::string_view unit, std::string_view name, const char* what, const double* pool,
                  std::int32_t first, std::int32_t last, const fchar<10>* names = nullptr) {
  // Inclusive bounds. When the next unit's address equals this one's, last is first - 1, the loop
  // does not run, and the empty slice passes.
  for (std::int32_t j = first; j <= last; ++j) {
    if (std::isfinite(pool[j])) continue;
    // A named, non-blank entry is reported by its trimmed name; otherwise by its 1-based place in
    // the slice. With first = 7 and j = 9, the place is "3".
    const std::string which = names != nullptr && !is_blank(names[j].view()) ? std::string(names[j].trim())
                                                                             : ff::I(j - first + 1, 0);
    // Gives messages such as "the exciter parameter 3".
    return refuse(tag, unit, name, std::string(what) + " " + which);
  }
  return true;
}

}  // namespace

// Buses first, then branches, so a bad nominal voltage is reported before any branch.
bool network_data_finite() {
  constexpr const char* tag = "get_network";
  for (std::int32_t b = 1; b <= NBBUS; ++b)
    if (!columns_finite(tag, "Bus", BUS_mp_BUSNAME[b].view(), b, {{VNOM, "the nominal voltage"}})) return false;
  // The admittances the equations use carry their power at 1 pu, on the
  // branch's base, into the flows recorded; the shunt conductances are not
  // used.
  constexpr const char* g_power = "the series conductance in MW at 1 pu";
  // The series terms of both directions share these labels, so the message does not tell which
  // direction failed.
  constexpr const char* b_power = "the series susceptance in Mvar at 1 pu";
  constexpr const char* sh_power = "the shunt susceptance in Mvar at 1 pu";
  for (std::int32_t k = 1; k <= NBBRA; ++k) {
    // One factor per branch scales all four series terms and both shunt susceptances.
    const double base = branch_power_base(k);
    if (!columns_finite(tag, "Branch", BRANCH_mp_BRANAME[k].view(), k,
                        {{GSER_OE, "the series conductance", g_power, base},
                         {BSER_OE, "the series susceptance", b_power, base},
                         {GSER_EO, "the series conductance", g_power, base},
                         {BSER_EO, "the series susceptance", b_power, base},
                         {BSH_ORIG, "the shunt susceptance", sh_power, base},
                         {BSH_EXTR, "the shunt susceptance", sh_power, base},
                         {GSH_ORIG, "the shunt conductance"},
                         {GSH_EXTR, "the shunt conductance"},
                         {BRANCH_mp_MAGN, "the ratio"},
                         {BRAPHASE, "the phase shift"},
                         {BRARATING, "the rating"}}))
      return false;
  }
  return true;
}

namespace {

// Each shunt is scaled by the squared load-flow voltage and base of its own bus, SHUBUS[s].
bool shunts_finite(const char* tag) {
  for (std::int32_t s = 1; s <= NBSHUNT; ++s)
    if (!columns_finite(tag, "Shunt", SHUNT_mp_SHUNAME[s].view(), s,
                        {{SHUNT_mp_BSH, "the susceptance", "the reactive power in Mvar at the load-flow voltage",
                          power_scale(SHUBUS[s])}}))
      return false;
  return true;
}

bool bus_injections_finite(const char* tag) {
  for (std::int32_t b = 1; b <= NBBUS; ++b) {
    // All four quantities of bus b share its base, so injections and mismatches are checked in MW
    // or Mvar on the same footing.
    const double s = bus_base(b);
    if (!columns_finite(tag, "Bus", BUS_mp_BUSNAME[b].view(), b,
                        {{PBUS0, "the initial active power injection", "the initial active power injection in MW", s},
                         {QBUS0, "the initial reactive power injection", "the initial reactive power injection in Mvar",
                          s},
                         {PMISM, "the active power mismatch", "the active power mismatch in MW", s},
                         {QMISM, "the reactive power mismatch", "the reactive power mismatch in Mvar", s}}))
      return false;
  }
  return true;
}

// The initial powers of machine m, as read and as computed at start-up.
bool machine_powers_finite(const char* tag, std::int32_t m) {
  // The machine's bus comes from the shared injection-to-bus table, where machine m sits at entry
  // m.
  const double base = bus_base(INJ_mp_BUS_INJ[m]);
  return columns_finite(tag, "SYNC_MACH", SYNCNAME[m].view(), m,
                        {{PSYNC0, "the initial active power", "the initial active power in MW", base},
                         {QSYNC0, "the initial reactive power", "the initial reactive power in Mvar", base}});
}

bool injector_powers_finite(const char* tag, std::int32_t i) {
  // Injectors follow the machines in that table. With 3 machines, injector 2 sits at entry 5.
  const double base = bus_base(INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + i]);
  return columns_finite(tag, "INJEC", UDIM_mp_INJNAME[i].view(), i,
                        {{UDIM_mp_PINJ0, "the initial active power", "the initial active power in MW", base},
                         {UDIM_mp_QINJ0, "the initial reactive power", "the initial reactive power in Mvar", base}});
}

bool twoport_powers_finite(const char* tag, std::int32_t t) {
  // Origin powers are scaled by the origin bus's base and extremity powers by the extremity bus's,
  // since the two may differ.
  const double o = bus_base(TWOPORIG[t]), e = bus_base(TWOPEXTR[t]);
  return columns_finite(
      tag, "TWOP", TWOP_mp_TWOPNAME[t].view(), t,
      {{PORIG0, "the initial active power at the origin", "the initial active power at the origin in MW", o},
       {QORIG0, "the initial reactive power at the origin", "the initial reactive power at the origin in Mvar", o},
       {PEXTR0, "the initial active power at the extremity", "the initial active power at the extremity in MW", e},
       {QEXTR0, "the initial reactive power at the extremity", "the initial reactive power at the extremity in Mvar",
        e}});
}

// Units 1 to count, each by `check`.
bool every_unit(std::int32_t count, const char* tag, bool (*check)(const char*, std::int32_t)) {
  // Stops at the first unit that fails. A count of 0 returns true.
  for (std::int32_t u = 1; u <= count; ++u)
    if (!check(tag, u)) return false;
  return true;
}

}  // namespace

// The public overloads pass their own step's tag; the tagged versions are reused by
// distribution_buses_finite.
bool shunts_finite() { return shunts_finite("get_shunts"); }

bool bus_injections_finite() { return bus_injections_finite("comp_init_bus_injec"); }

bool distribution_buses_finite() {
  constexpr const char* tag = "add_dist_buses";
  // Short-circuits in order. The network data keep their own "get_network" tag even here, while
  // shunts and injections are reported under "add_dist_buses".
  return network_data_finite() && shunts_finite(tag) && bus_injections_finite(tag);
}

bool machine_shares_finite() { return every_unit(SYNC_mp_NBSYNC, "get_sync_mach", machine_powers_finite); }

bool twoport_shares_finite() { return every_unit(NBTWOP, "get_twop", twoport_powers_finite); }

bool injector_shares_finite() { return every_unit(UDIM_mp_NBINJ, "get_inj", injector_powers_finite); }

bool loads_finite() {
  for (std::int32_t l = 1; l <= NBLOAD; ++l) {
    // Each load is scaled by its own bus, so a conductance finite in pu can still be refused as an
    // active power.
    const double scale = power_scale(LOADBUS[l]);
    if (!columns_finite("get_imploads", "Impedance load", LOADNAME[l].view(), l,
                        {{GLOAD, "the conductance", "the active power in MW", scale},
                         {BLOAD, "the susceptance", "the reactive power in Mvar", scale}}))
      return false;
  }
  return true;
}

bool machines_finite() {
  constexpr const char* tag = "comp_init_xsync";
  constexpr std::string_view unit = "SYNC_MACH";
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) {
    const std::string_view name = SYNCNAME[m].view();
    // Per machine the checks run in order: the scalar data, the initial powers, then the state
    // slice (reported by position). The exciter and torque slices come last, reported by name
    // where one is given.
    if (!columns_finite(tag, unit, name, m,
                        {{SNOM, "the nominal apparent power"}, {PNOM, "the nominal active power"},
                         {H, "the inertia constant"},          {D, "the damping"},
                         {RA, "the armature resistance"},      {LL, "the leakage inductance"},
                         {LMD, "the d-axis magnetising inductance"},
                         {LMQ, "the q-axis magnetising inductance"},
                         {LLF, "the field leakage inductance"},  {RF, "the field resistance"},
                         {LLD1, "the d1 damper inductance"},     {RD1, "the d1 damper resistance"},
                         {LLQ1, "the q1 damper inductance"},     {RQ1, "the q1 damper resistance"},
                         {LLQ2, "the q2 damper inductance"},     {RQ2, "the q2 damper resistance"},
                         {M, "the saturation factor m"},         {N, "the saturation exponent n"},
                         {RF_IBRATIO, "the field base ratio"}}) ||
        !machine_powers_finite(tag, m) ||
        !slice_finite(tag, unit, name, "the initial state", XSYNC_H[3], ADXSYNC[m], ADXSYNC[m + 1] - 1) ||
        !slice_finite(tag, unit, name, "the exciter parameter", SYNC_mp_PRMEXC, ADPRMEXC[m], ADPRMEXC[m + 1] - 1,
                      PRMNAMEEXC) ||
        !slice_finite(tag, unit, name, "the torque parameter", SYNC_mp_PRMTOR, ADPRMTOR[m], ADPRMTOR[m + 1] - 1,
                      PRMNAMETOR))
      return false;
  }
  return true;
}

bool voltages_finite() {
  // Both voltage components carry the same label, so the message does not say which component
  // failed.
  for (std::int32_t b = 1; b <= NBBUS; ++b)
    if (!columns_finite("comp_init_vxvy", "Bus", BUS_mp_BUSNAME[b].view(), b,
                        {{VOLTAGE_mp_VX, "the initial voltage"}, {VOLTAGE_mp_VY, "the initial voltage"}}))
      return false;
  return true;
}

bool injectors_finite() {
  constexpr const char* tag = "comp_init_xinj";
  constexpr std::string_view unit = "INJEC";
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i) {
    const std::string_view name = UDIM_mp_INJNAME[i].view();
    // The powers are checked before the state and parameter slices; the state entries have no
    // names and are reported by position.
    if (!injector_powers_finite(tag, i) ||
        !slice_finite(tag, unit, name, "the initial state", XINJ_H[3], UDIM_mp_ADXINJ[i], UDIM_mp_ADXINJ[i + 1] - 1) ||
        !slice_finite(tag, unit, name, "the parameter", UDIM_mp_PRMINJ, UDIM_mp_ADPRMINJ[i],
                      UDIM_mp_ADPRMINJ[i + 1] - 1, PRMNAMEINJ))
      return false;
  }
  return true;
}

bool twoports_finite() {
  constexpr const char* tag = "comp_init_xtwop";
  constexpr std::string_view unit = "TWOP";
  for (std::int32_t t = 1; t <= NBTWOP; ++t) {
    const std::string_view name = TWOP_mp_TWOPNAME[t].view();
    // Same order as for injectors: the powers at both ends first, then the state slice, then the
    // named parameters.
    if (!twoport_powers_finite(tag, t) ||
        !slice_finite(tag, unit, name, "the initial state", TWOP_mp_XTWOP_H[3], TWOP_mp_ADXTWOP[t],
                      TWOP_mp_ADXTWOP[t + 1] - 1) ||
        !slice_finite(tag, unit, name, "the parameter", TWOP_mp_PRMTWOP, TWOP_mp_ADPRMTWOP[t],
                      TWOP_mp_ADPRMTWOP[t + 1] - 1, PRMNAMETWOP))
      return false;
  }
  return true;
}

bool controllers_finite() {
  // Each controller's working variables are reported by WNAMEDCTL where named, otherwise by
  // position; the tag names the step that computes them.
  for (std::int32_t i = 1; i <= NBDCTL; ++i)
    if (!slice_finite("ini_stat_dctl", "DCTL", DCTLNAME[i].view(), "the working variable", WDCTL, ADWDCTL[i],
                      ADWDCTL[i + 1] - 1, WNAMEDCTL))
      return false;
  return true;
}
