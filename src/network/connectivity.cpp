// CONNECTIVITY_MOD: the island search and the clearing of dead equipment;
// UPDATE_OMEGACOI: the centre-of-inertia speed of each island.
#include "network/connectivity.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/net_topo.hpp"
#include "network/reader_support.hpp"
#include "network/voltage.hpp"

namespace {

// Buses waiting to be walked from. Every bus enters at most once per search
// (it is given its island when pushed), so mxbus entries suffice; an
// explicit stack keeps an island of 50000 buses off the call stack.
std::int32_t walk_stack[mxbus + 1];

// Walks from `seed`, already taken, to every bus reached through branches
// closed at both ends of synchronising mode "S"; take(bus) takes a bus
// reached and is false for one taken before. Each branch is examined once,
// from the end that reaches it first (BRAVISIT). Returns the number of
// buses walked.
template <class Take>
std::int32_t walk_closed_branches(std::int32_t seed, Take take) {
  std::int32_t top = 0, walked = 0;
  walk_stack[++top] = seed;
  while (top > 0) {
    const std::int32_t b = walk_stack[top--];
    ++walked;
    for (std::int32_t end = BRAHEAD[b]; end != 0; end = BRANEXT[end]) {
      const std::int32_t k = std::abs(BRAENTRY[end]);
      if (BRAVISIT[k]) continue;
      BRAVISIT[k] = 1;
      if (BRANCH_mp_BRABR_ORIG[k] != 1 || BRANCH_mp_BRABR_EXTR[k] != 1 || !(SYNCMODE[k] == "S")) continue;
      const std::int32_t other = BRAENTRY[end] < 0 ? BRANCH_mp_ORIGIN[k] : BRANCH_mp_EXTREM[k];
      if (take(other)) walk_stack[++top] = other;
    }
  }
  return walked;
}

// CONNECTIVITY_MOD_mp_EXPLORE_ISL: gives island NBISL to `seed` and to every
// bus it reaches.
void explore_island(std::int32_t seed) {
  const std::int32_t island = ISLAND_mp_NBISL;
  ISLAND_mp_ISL[seed] = island;
  walk_closed_branches(seed, [island](std::int32_t bus) {
    if (ISLAND_mp_ISL[bus] != 0) return false;
    ISLAND_mp_ISL[bus] = island;
    return true;
  });
}

void seed_island(std::int32_t bus) {
  if (ISLAND_mp_ISL[bus] != 0) return;
  ++ISLAND_mp_NBISL;
  explore_island(bus);
}

// Inertia weight 2 H S of machine m, S brought from its sub-network base to
// the system base.
double machine_weight(std::int32_t m) {
  const std::int32_t b = INJ_mp_BUS_INJ[m];
  return 2.0 * H[m] * SNOM[m] * bus_base(b) / NET_TOPO_mp_SBASES[0];
}

bool dead(std::int32_t bus) { return ISLAND_mp_ISL[bus] == 0; }

// Injector i is a Thevenin equivalent in service: it holds its island's
// voltage and speed like a machine.
bool thevenin_in_service(std::int32_t i) {
  return INJMODEL[i] == "THEVEQ" && INJBR[SYNC_mp_NBSYNC + i] == 1;
}

// A clearing message on the dump, the continuous trace and, unless it is
// about a branch end, the discrete trace, each when open.
void clearing_line(const std::string& text, bool to_discrete = true) {
  if (DISP_INIT) fio::write_line(UNITS_mp_INIT, text);
  if (SETTINGS_mp_DISP_CONT) fio::write_line(UNITS_mp_OUT, text);
  if (to_discrete && SETTINGS_mp_DISP_DISC) fio::write_line(UNITS_mp_DISC, text);
}

std::string at_dead_bus(std::string_view what, const auto& name, std::int32_t bus) {
  return "opening breaker of " + std::string(what) + " " + std::string(name.trim()) + " at non energized bus " +
         std::string(BUS_mp_BUSNAME[bus].trim());
}

}  // namespace

void CONNECTIVITY_MOD_mp_CONNECTIVITY() {
  std::fill(std::begin(ISLAND_mp_ISL), std::end(ISLAND_mp_ISL), 0);
  ISLAND_mp_NBISL = 0;
  std::fill(std::begin(BRAVISIT), std::end(BRAVISIT), 0);
  std::fill(std::begin(ISLTHEV), std::end(ISLTHEV), 0);

  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m)
    if (INJBR[m] == 1) seed_island(INJ_mp_BUS_INJ[m]);
  for (std::int32_t b = 1; b <= NBBUS; ++b)
    if (DCBUS[b]) seed_island(b);
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i)
    if (thevenin_in_service(i)) seed_island(INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + i]);

  std::fill(ISLINERTIA, ISLINERTIA + ISLAND_mp_NBISL + 1, 0.0);
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m)
    if (INJBR[m] == 1) ISLINERTIA[ISLAND_mp_ISL[INJ_mp_BUS_INJ[m]]] += machine_weight(m);
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i)
    if (thevenin_in_service(i)) ISLTHEV[ISLAND_mp_ISL[INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + i]]] = 1;

  if (ISLAND_mp_NBISL == 0) netread::fail("connectivity", "No energized island in the system. Game over !");
}

void CONNECTIVITY_MOD_mp_CLEAR_NON_ENERG() {
  for (std::int32_t s = 1; s <= NBSHUNT; ++s) {
    if (SHUNT_mp_SHUBR[s] == 0 || !dead(SHUBUS[s])) continue;
    clearing_line(at_dead_bus("shunt", SHUNT_mp_SHUNAME[s], SHUBUS[s]));
    SHUNT_mp_SHUBR[s] = 0;
  }
  for (std::int32_t l = 1; l <= NBLOAD; ++l) {
    if (LOADBR[l] == 0 || !dead(LOADBUS[l])) continue;
    clearing_line(at_dead_bus("load", LOADNAME[l], LOADBUS[l]));
    LOADBR[l] = 0;
  }
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) {
    if (INJBR[m] == 0 || !dead(INJ_mp_BUS_INJ[m])) continue;
    clearing_line(at_dead_bus("sync. mach", SYNCNAME[m], INJ_mp_BUS_INJ[m]));
    INJBR[m] = 0;
  }
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i) {
    const std::int32_t k = SYNC_mp_NBSYNC + i;
    if (INJBR[k] == 0 || !dead(INJ_mp_BUS_INJ[k])) continue;
    clearing_line(at_dead_bus("injector", UDIM_mp_INJNAME[i], INJ_mp_BUS_INJ[k]));
    INJBR[k] = 0;
  }
  for (std::int32_t t = 1; t <= NBTWOP; ++t) {
    if (TWOP_mp_TWOPBR[t] != 1) continue;
    const std::int32_t end = dead(TWOPORIG[t]) ? TWOPORIG[t] : (dead(TWOPEXTR[t]) ? TWOPEXTR[t] : 0);
    if (end == 0) continue;
    TWOP_mp_TWOPBR[t] = 0;
    if (TWOPBRA[t] != 0) BRANCH_mp_BRABR_ORIG[TWOPBRA[t]] = BRANCH_mp_BRABR_EXTR[TWOPBRA[t]] = 0;
    clearing_line(at_dead_bus("TWOP", TWOP_mp_TWOPNAME[t], end));
  }
  for (std::int32_t b = 1; b <= NBBUS; ++b) {
    if (!dead(b)) continue;
    VOLTAGE_mp_VX[b] = VOLTAGE_mp_VY[b] = VOLTAGE_mp_VX_H[b] = VOLTAGE_mp_VY_H[b] = 0.0;
    for (std::int32_t end = BRAHEAD[b]; end != 0; end = BRANEXT[end]) {
      const std::int32_t k = std::abs(BRAENTRY[end]);
      std::int32_t& breaker = BRAENTRY[end] < 0 ? BRANCH_mp_BRABR_EXTR[k] : BRANCH_mp_BRABR_ORIG[k];
      if (breaker == 0) continue;
      clearing_line("opening breaker of branch " + std::string(BRANCH_mp_BRANAME[k].trim()) +
                        " at the non energized end " + std::string(BUS_mp_BUSNAME[b].trim()),
                    false);
      breaker = 0;
    }
  }
}

void report_dead_islands() {
  // The walk of the search, over dead buses: a closed branch of mode "S"
  // between a dead and a live bus would have made both live, so none of
  // the branches the search marked is one this walk would follow, and it
  // reaches dead buses only.
  std::vector<char> grouped(static_cast<std::size_t>(NBBUS) + 1, 0);
  for (std::int32_t first = 1; first <= NBBUS; ++first) {
    if (!dead(first) || grouped[first]) continue;
    grouped[first] = 1;
    const std::int32_t size = walk_closed_branches(first, [&grouped](std::int32_t bus) {
      if (grouped[bus]) return false;
      grouped[bus] = 1;
      return true;
    });
    const std::string bus(BUS_mp_BUSNAME[first].trim());
    const std::string buses = size == 1 ? "1 bus (" + bus + ")"
                                        : std::to_string(size) + " buses (" + bus + " and " +
                                              std::to_string(size - 1) + (size == 2 ? " other)" : " others)");
    write_msg_warning("connectivity", "An island of " + buses +
                                          " has no machine or Thevenin equivalent in service: it is switched off");
  }
}

void UPDATE_OMEGACOI() { update_omegacoi_from(XSYNC_H[3], ADXSYNC); }

void update_omegacoi_from(const double* x, const std::int32_t* start) {
  double* const speed = FREQUENCY_mp_OMEGACOI[3];
  std::fill(speed + 1, speed + ISLAND_mp_NBISL + 1, 0.0);
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) {
    if (INJBR[m] != 1) continue;
    const double omega = x[start[m] + park::omega - 1];
    speed[ISLAND_mp_ISL[INJ_mp_BUS_INJ[m]]] += machine_weight(m) * omega;
  }
  // An island without inertia (DC buses only, or no machine in service)
  // has no mean speed: it runs at nominal speed.
  for (std::int32_t i = 1; i <= ISLAND_mp_NBISL; ++i)
    speed[i] = (ISLTHEV[i] || ISLINERTIA[i] == 0.0) ? 1.0 : speed[i] / ISLINERTIA[i];
}
