#include "run/finite_checks.hpp"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "components/dctl.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/messages.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/load.hpp"
#include "network/shunt.hpp"
#include "network/voltage.hpp"

namespace {

bool refuse(const char* tag, std::string_view unit, std::string_view name, const std::string& what) {
  write_msg_and_stop(tag, std::string(unit) + " " + std::string(rtrim(name)) + " : " + what + " is not a finite number");
  return false;
}

// One per-unit table and what its values are.
struct Column {
  const double* values;
  const char* what;
};

// Every column at unit k.
bool columns_finite(const char* tag, std::string_view unit, std::string_view name, std::int32_t k,
                    std::initializer_list<Column> columns) {
  for (const Column& c : columns)
    if (!std::isfinite(c.values[k])) return refuse(tag, unit, name, c.what);
  return true;
}

// A unit's slice first .. last of a pooled vector; `names` (may be null)
// names each entry, otherwise the entry's place in the slice does.
bool slice_finite(const char* tag, std::string_view unit, std::string_view name, const char* what, const double* pool,
                  std::int32_t first, std::int32_t last, const fchar<10>* names = nullptr) {
  for (std::int32_t j = first; j <= last; ++j) {
    if (std::isfinite(pool[j])) continue;
    const std::string which = names != nullptr && !is_blank(names[j].view()) ? std::string(names[j].trim())
                                                                             : ff::I(j - first + 1, 0);
    return refuse(tag, unit, name, std::string(what) + " " + which);
  }
  return true;
}

}  // namespace

bool network_data_finite() {
  constexpr const char* tag = "get_network";
  for (std::int32_t b = 1; b <= NBBUS; ++b)
    if (!columns_finite(tag, "Bus", BUS_mp_BUSNAME[b].view(), b, {{VNOM, "the nominal voltage"}})) return false;
  for (std::int32_t k = 1; k <= NBBRA; ++k)
    if (!columns_finite(tag, "Branch", BRANCH_mp_BRANAME[k].view(), k,
                        {{GSER_OE, "the series conductance"},
                         {BSER_OE, "the series susceptance"},
                         {GSER_EO, "the series conductance"},
                         {BSER_EO, "the series susceptance"},
                         {BSH_ORIG, "the shunt susceptance"},
                         {BSH_EXTR, "the shunt susceptance"},
                         {GSH_ORIG, "the shunt conductance"},
                         {GSH_EXTR, "the shunt conductance"},
                         {BRANCH_mp_MAGN, "the ratio"},
                         {BRAPHASE, "the phase shift"},
                         {BRARATING, "the rating"}}))
      return false;
  return true;
}

bool shunts_finite() {
  for (std::int32_t s = 1; s <= NBSHUNT; ++s)
    if (!columns_finite("get_shunts", "Shunt", SHUNT_mp_SHUNAME[s].view(), s, {{SHUNT_mp_BSH, "the susceptance"}}))
      return false;
  return true;
}

bool bus_injections_finite() {
  for (std::int32_t b = 1; b <= NBBUS; ++b)
    if (!columns_finite("comp_init_bus_injec", "Bus", BUS_mp_BUSNAME[b].view(), b,
                        {{PBUS0, "the initial active power injection"},
                         {QBUS0, "the initial reactive power injection"},
                         {PMISM, "the active power mismatch"},
                         {QMISM, "the reactive power mismatch"}}))
      return false;
  return true;
}

bool loads_finite() {
  for (std::int32_t l = 1; l <= NBLOAD; ++l)
    if (!columns_finite("get_imploads", "Impedance load", LOADNAME[l].view(), l,
                        {{GLOAD, "the conductance"}, {BLOAD, "the susceptance"}}))
      return false;
  return true;
}

bool machines_finite() {
  constexpr const char* tag = "comp_init_xsync";
  constexpr std::string_view unit = "SYNC_MACH";
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) {
    const std::string_view name = SYNCNAME[m].view();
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
                         {RF_IBRATIO, "the field base ratio"},   {PSYNC0, "the initial active power"},
                         {QSYNC0, "the initial reactive power"}}) ||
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
    if (!columns_finite(tag, unit, name, i,
                        {{UDIM_mp_PINJ0, "the initial active power"}, {UDIM_mp_QINJ0, "the initial reactive power"}}) ||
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
    if (!columns_finite(tag, unit, name, t,
                        {{PORIG0, "the initial active power at the origin"},
                         {QORIG0, "the initial reactive power at the origin"},
                         {PEXTR0, "the initial active power at the extremity"},
                         {QEXTR0, "the initial reactive power at the extremity"}}) ||
        !slice_finite(tag, unit, name, "the initial state", TWOP_mp_XTWOP_H[3], TWOP_mp_ADXTWOP[t],
                      TWOP_mp_ADXTWOP[t + 1] - 1) ||
        !slice_finite(tag, unit, name, "the parameter", TWOP_mp_PRMTWOP, TWOP_mp_ADPRMTWOP[t],
                      TWOP_mp_ADPRMTWOP[t + 1] - 1, PRMNAMETWOP))
      return false;
  }
  return true;
}

bool controllers_finite() {
  for (std::int32_t i = 1; i <= NBDCTL; ++i)
    if (!slice_finite("ini_stat_dctl", "DCTL", DCTLNAME[i].view(), "the working variable", WDCTL, ADWDCTL[i],
                      ADWDCTL[i + 1] - 1, WNAMEDCTL))
      return false;
  return true;
}
