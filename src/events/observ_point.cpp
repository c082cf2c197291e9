/*
 * Checks a point before it is stored and, when one value is not finite, names that value for the
 * stop message. recorded_value turns a 0-based index into a unit and a value by walking the step
 * layout group by group (buses, shunts, loads, branches, machines, injectors, two-ports,
 * controllers), subtracting each group's size until the index falls inside one. Model observables
 * are named by asking the unit's model again. observ_point_finite makes one pass over the
 * OBS_NVALS values and looks for the faulty one only after that pass fails.
 */
#include "events/observ_point.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "components/dctl.hpp"
#include "components/exc_model.hpp"
#include "components/sync.hpp"
#include "components/tor_model.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/ftypes.hpp"
#include "core/messages.hpp"
#include "core/simtime.hpp"
#include "events/observ.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/load.hpp"
#include "network/shunt.hpp"

namespace {

// A NaN compares false with everything, so it fails this test just as an infinity does, which
// exceeds the largest finite double.
bool within_range(double v) { return std::abs(v) <= std::numeric_limits<double>::max(); }

std::string unit_head(std::string_view kind, std::string_view name) {
  return std::string(kind) + " " + std::string(rtrim(name)) + " : ";
}

// The name of observable j (0-based) of a model that declares `names`;
// its place when the model names fewer.
std::string model_observable(const char* head, std::int32_t j, std::int32_t n, const std::vector<fchar<10>>& names) {
  // The model's own name is used only when j is below the declared count, inside the names vector
  // and not blank; otherwise the 1-based place is shown, so j = 2 gives "3".
  const bool named = j < n && static_cast<std::size_t>(j) < names.size() && !rtrim(names[j].view()).empty();
  return std::string(head) + (named ? std::string(rtrim(names[j].view())) : std::to_string(j + 1));
}

// The fixed values of a machine, in the order of the step layout.
// clang-format off
constexpr const char* machine_values[15] = {
    "the active power", "the reactive power", "the rotor angle", "the rotor speed", "the field flux",
    "the d-axis damper flux", "the first q-axis damper flux", "the second q-axis damper flux",
    "the field current", "the field voltage", "the mechanical torque", "the air-gap torque",
    "the speed deviation of the centre of inertia", "E'q", "E'd"};
// clang-format on

constexpr const char* branch_powers[4] = {"the active power at the origin", "the reactive power at the origin",
                                          "the active power at the extremity", "the reactive power at the extremity"};
constexpr const char* branch_currents[4] = {"the current ix at the origin", "the current iy at the origin",
                                            "the current ix at the extremity", "the current iy at the extremity"};

// What value j (0-based) of a recorded point is: its unit and the value.
// The groups are walked in the step layout's order; a model observable is
// named by the model, asked again (this runs once, as the run ends).
std::string recorded_value(std::int64_t j) {
  // Each bus holds two values: j = 5 gives bus list entry 5/2+1 = 3, and since 5 is odd, its
  // second value (the angle or vy).
  if (j < OBS_NV_BUS) {
    const std::int32_t b = OBS_LIST_BUS[j / 2 + 1];
    const bool second = j % 2 != 0;
    const char* what = OBS_BUS_POL[b] ? (second ? "the voltage angle" : "the voltage magnitude")
                                      : (second ? "the voltage vy" : "the voltage vx");
    return unit_head("BUS", BUS_mp_BUSNAME[b].view()) + what;
  }
  j -= OBS_NV_BUS;
  if (j < OBS_NV_SHUNT)
    return unit_head("SHUNT", SHUNT_mp_SHUNAME[OBS_LIST_SHUNT[j + 1]].view()) + "the reactive power";
  j -= OBS_NV_SHUNT;
  if (j < OBS_NV_LOAD)
    return unit_head("IMPLOAD", LOADNAME[OBS_LIST_LOAD[j / 2 + 1]].view()) +
           (j % 2 != 0 ? "the reactive power" : "the active power");
  j -= OBS_NV_LOAD;
  if (j < OBS_NV_BRA) {
    // Each branch holds six values, the four flows and then the ratio and the phase shift: j = 10
    // gives list entry 2 and v = 4, the ratio.
    const std::int32_t k = OBS_LIST_BRA[j / 6 + 1];
    const std::int64_t v = j % 6;
    const std::string head = unit_head("BRANCH", BRANCH_mp_BRANAME[k].view());
    if (v >= 4) return head + (v == 4 ? "the ratio" : "the phase shift");
    return head + (OBS_BRA_POW[k] ? branch_powers[v] : branch_currents[v]);
  }
  j -= OBS_NV_BRA;
  // A machine's size varies with its exciter and governor models (15 fixed values, then the
  // exciter's, then the governor's), so the machines are walked one by one.
  for (std::int32_t i = 1; i <= OBS_NB_SYNC; ++i) {
    const std::int32_t m = OBS_LIST_SYNC[i];
    const std::int64_t n = 15 + NBOBSEXC[m] + NBOBSTOR[m];
    if (j >= n) {
      j -= n;
      continue;
    }
    const std::string head = unit_head("SYNC", SYNCNAME[m].view());
    if (j < 15) return head + machine_values[j];
    std::int32_t count = 0;
    std::vector<fchar<10>> names;
    if (j < 15 + NBOBSEXC[m]) {
      DEF_OBS_EXC_MODEL(m, EXCMODEL[m], count, names);
      return head + model_observable("the exciter observable ", static_cast<std::int32_t>(j - 15), count, names);
    }
    DEF_OBS_TOR_MODEL(m, TORMODEL[m], count, names);
    return head +
           model_observable("the governor observable ", static_cast<std::int32_t>(j - 15 - NBOBSEXC[m]), count, names);
  }
  // Injectors, two-ports and controllers: the unit's model names them.
  std::string found;
  // The three groups share this walk, and j is captured by reference: when the injectors do not
  // hold it, j is already relative to the two-ports, and so on. found is set only on a hit.
  const auto in_group = [&j, &found](const std::vector<std::int32_t>& list, std::int32_t nb,
                                     const std::vector<std::int32_t>& nbobs, const char* kind, auto name_of,
                                     auto define) {
    for (std::int32_t k = 1; k <= nb; ++k) {
      const std::int32_t u = list[k];
      if (j >= nbobs[u]) {
        j -= nbobs[u];
        continue;
      }
      std::int32_t count = 0;
      std::vector<fchar<10>> names;
      define(u, count, names);
      found = unit_head(kind, name_of(u).view()) +
              model_observable("the observable ", static_cast<std::int32_t>(j), count, names);
      return true;
    }
    return false;
  };
  // The || stops at the first group that holds the value, and the order of the calls follows the
  // step layout.
  if (in_group(OBS_LIST_INJ, OBS_NB_INJ, NBOBSINJ, "INJEC", [](std::int32_t i) { return UDIM_mp_INJNAME[i]; },
               observ_injector_names) ||
      in_group(OBS_LIST_TWOP, OBS_NB_TWOP, NBOBSTWOP, "TWOP", [](std::int32_t tp) { return TWOP_mp_TWOPNAME[tp]; },
               observ_twoport_names) ||
      in_group(OBS_LIST_DCTL, OBS_NB_DCTL, NBOBSDCTL, "DCTL", [](std::int32_t c) { return DCTLNAME[c]; },
               observ_controller_names))
    return found;
  // Reached only when j lies past every group; the value is then named by its 1-based place.
  return "value " + std::to_string(j + 1);
}

}  // namespace

bool observ_point_finite(const double* values, double t) {
  // One comparison per value and no branch on it: a NaN fails it as an
  // infinity does.
  bool all = true;
  // Using &= keeps the common all-finite pass free of early exits.
  for (std::int64_t j = 0; j < OBS_NVALS; ++j) all &= within_range(values[j]);
  if (all) return true;
  std::int64_t j = 0;
  while (within_range(values[j])) ++j;
  write_msg_and_stop("write_observ", recorded_value(j) + " is not a finite number at " + time_head(t));
  return false;
}
