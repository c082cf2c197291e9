// The Jacobian dump of the decomposed engine: the Jacobian of the whole
// differential-algebraic system at the working point, assembled from the
// network systems' Jacobians and the units' plain blocks into the whole
// system's coordinate structure, and written with the description of its
// rows and columns and the block layout, for damping analyses made outside.
//
// Every component row is divided by its equation's time constant, so that
// EQTC dx/dt = f reads dx/dt = f / EQTC. Under the centre-of-inertia frame
// each island adds its speed as a variable and its definition as an
// equation; the island speed's column (a difference quotient of f) is
// divided by the same time constants, so that its rows stay consistent.
//
// The dump leaves the blocks as it made them (plain Jacobians, no factors)
// and JAC_VAL holding the whole system's values; JAC_REFRESH, set at its
// end, has the engine rebuild all of them before they are used again.
#include <string>
#include <tuple>
#include <vector>

#include "components/inj.hpp"
#include "components/injection_dispatch.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/held_files.hpp"
#include "core/messages.hpp"
#include "core/run_files.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "core/units.hpp"
#include "decomposed/decomposed_engine.hpp"
#include "decomposed/simul_decomp_mod.hpp"
#include "events/disturb.hpp"
#include "network/bus.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/net_jacob.hpp"
#include "network/net_topo.hpp"
#include "network/voltage.hpp"

namespace {

constexpr double coi_increment = 1e-5;

bool in_service(std::int32_t u) {
  return is_twoport_unit(u) ? TWOP_mp_TWOPBR[u - NB_INJECTIONS] == 1 : INJBR[u] == 1;
}

// The time constants and equation types of unit u's equations.
const double* time_constants(std::int32_t u) {
  if (u <= SYNC_mp_NBSYNC) return &EQTCSYNC[ADXSYNC[u]];
  if (u <= NB_INJECTIONS) return &EQTCINJ[UDIM_mp_ADXINJ[u - SYNC_mp_NBSYNC]];
  return &EQTCTWOP[TWOP_mp_ADXTWOP[u - NB_INJECTIONS]];
}
const std::int32_t* equation_types(std::int32_t u) {
  if (u <= SYNC_mp_NBSYNC) return &EQTYPSYNC[ADXSYNC[u]];
  if (u <= NB_INJECTIONS) return &EQTYPINJ[UDIM_mp_ADXINJ[u - SYNC_mp_NBSYNC]];
  return &EQTYPTWOP[TWOP_mp_ADXTWOP[u - NB_INJECTIONS]];
}

// The unit's block, its leading dimension, and its voltage columns (two for
// an injection, four for a two-port).
struct Block {
  double* A;
  std::int32_t ld;
  std::vector<double*> b;
};
Block block_of(std::int32_t u) {
  if (!is_twoport_unit(u)) return {AINJ[u], LD_INJ, {BVXINJ[u], BVYINJ[u]}};
  const std::int32_t tp = u - NB_INJECTIONS;
  return {ATWOP[tp], LD_TWOP, {BVXOTWOP[tp], BVYOTWOP[tp], BVXETWOP[tp], BVYETWOP[tp]}};
}

void ADJUST_JAC_TC() {
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
    if (!in_service(u)) continue;
    const std::int32_t n = nx_of(u);
    const double* tc = time_constants(u);
    const Block blk = block_of(u);
    for (std::int32_t r = 0; r < n; ++r) {
      for (std::int32_t c = 0; c < n; ++c) blk.A[r + c * blk.ld] /= tc[r];
      for (double* b : blk.b) b[r] /= tc[r];
    }
  }
}

// JAC_VAL from position NBNZNET + 1 on, in the order of the whole system's
// structure; false when the positions filled do not end at NBNZEL.
bool assemble() {
  std::int64_t k = std::int64_t{NBNZNET} + 1;
  auto put = [&k](double v) {
    if (k <= MXNZEL) JAC_VAL[k] = v;
    ++k;
  };
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
    const std::int32_t n = nx_of(u);
    const Block blk = block_of(u);
    const bool on = in_service(u);
    for (std::int32_t c = 0; c < n; ++c)
      for (std::int32_t r = 0; r < n; ++r) put(on ? blk.A[r + c * blk.ld] : (r == c ? 1.0 : 0.0));
  }
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
    const std::int32_t n = nx_of(u);
    const Block blk = block_of(u);
    const bool on = in_service(u);
    for (const double* b : blk.b)
      for (std::int32_t r = 0; r < n; ++r) put(on ? b[r] : 0.0);
  }
  for (std::int32_t u = 1; u <= NB_UNITS; ++u)
    for (int e = 0; e < (is_twoport_unit(u) ? 4 : 2); ++e) put(in_service(u) ? -1.0 : 0.0);
  return k - 1 == NBNZEL;
}

// --- Files ------------------------------------------------------------------------------

std::string entry(std::int64_t row, std::int64_t col, double v) {
  return ff::I(row, 16) + " " + ff::I(col, 16) + " " + ff::EN(v, 30, 17);
}

// Every network system numbers its rows and columns from its own first bus:
// in the dump they take the whole system's numbering, and the couplings
// between the transmission network and each sub-network (which no system's
// Jacobian holds) follow the structure's entries, so that the file
// describes one consistent system.
void write_entries(std::int32_t unit) {
  std::int32_t s = 0;
  for (std::int32_t k = 1; k <= NBNZEL; ++k) {
    if (k > NBNZNET) {
      fio::write_line(unit, entry(JAC_IROW[k], JAC_ICOL[k], JAC_VAL[k]));
      continue;
    }
    while (k >= JAC_PTR[s + 1]) ++s;
    const std::int64_t shift = 2 * std::int64_t{SUBNETPTR[s] - 1};
    fio::write_line(unit, entry(JAC_IROW[k] + shift, JAC_ICOL[k] + shift, JAC_VAL[k]));
  }
  for (std::int32_t sub = 1; sub <= NET_TOPO_mp_NBSUBNET; ++sub)
    for (std::int32_t c = 1; c <= NET_TOPO_mp_NBSUBNETCONN[sub]; ++c) {
      const std::int64_t t = TNBUSCONN[sub][c], i = SUBBUSCONN[sub][c];
      for (const auto& [rows, cols, side] : {std::tuple{t, i, 0}, std::tuple{i, t, 1}}) {
        const double* v = SUBNETCPL[sub][c][side];
        fio::write_line(unit, entry(2 * rows - 1, 2 * cols - 1, v[0]));
        fio::write_line(unit, entry(2 * rows - 1, 2 * cols, v[1]));
        fio::write_line(unit, entry(2 * rows, 2 * cols - 1, v[2]));
        fio::write_line(unit, entry(2 * rows, 2 * cols, v[3]));
      }
    }
}

// A number after its prefix in one digit after a "0" (1 .. 9) or in two
// digits; a number too wide for its field gives asterisks.
std::string numbered(const char* prefix, std::int32_t k) {
  if (k < 10) return std::string(prefix) + "0" + std::to_string(k);
  if (k < 100) return std::string(prefix) + std::to_string(k);
  return std::string(prefix) + "**";
}
std::string digit(std::int32_t k) { return k < 10 ? std::to_string(k) : "*"; }
std::string island_name(std::int32_t k) { return "omegaCOI" + digit(k) + std::string(11, ' '); }

std::int64_t first_row(std::int32_t u) { return 2 * std::int64_t{NBBUS} + ADXCOMP[u]; }
std::int64_t state_count() { return ADXCOMP[NB_UNITS + 1] - 1; }
std::int64_t island_index(std::int32_t k) { return 2 * std::int64_t{NBBUS} + state_count() + k; }

// Weight of machine m's speed in its island's centre-of-inertia speed, as
// the island inertia counts it (the machine's rating on its bus's base
// power, brought to the system base).
double coi_weight(std::int32_t m) {
  const std::int32_t b = INJ_mp_BUS_INJ[m], isl = ISLAND_mp_ISL[b];
  if (isl < 1 || ISLINERTIA[isl] == 0.0) return 0.0;
  return 2.0 * H[m] * SNOM[m] * (bus_base(b) / NET_TOPO_mp_SBASES[0]) / ISLINERTIA[isl];
}

// f of unit u at the working point into f.
void residuals(std::int32_t u, double* f) {
  const double t = SIMTIME_mp_T_H[3];
  const double* x = &XCOMP[ADXCOMP[u]];
  if (!is_twoport_unit(u)) {
    const std::int32_t bus = INJ_mp_BUS_INJ[u];
    EVAL_F(u, bus, INJTYPE[u], t, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], x, f);
  } else {
    const std::int32_t tp = u - NB_INJECTIONS, o = TWOPORIG[tp], e = TWOPEXTR[tp];
    EVAL_F_TWOP(tp, t, VOLTAGE_mp_VX[o], VOLTAGE_mp_VY[o], VOLTAGE_mp_VX[e], VOLTAGE_mp_VY[e], x, f);
  }
}

bool in_island(std::int32_t u, std::int32_t k) {
  if (!is_twoport_unit(u)) return ISLAND_mp_ISL[INJ_mp_BUS_INJ[u]] == k;
  const std::int32_t tp = u - NB_INJECTIONS;
  return ISLAND_mp_ISL[TWOPORIG[tp]] == k || ISLAND_mp_ISL[TWOPEXTR[tp]] == k;
}

void write_coi_entries(std::int32_t unit) {
  const std::int32_t width = std::max(MAXNX, MAXNXTWOP);
  std::vector<double> f0(static_cast<std::size_t>(width)), f1(f0.size());
  for (std::int32_t k = 1; k <= ISLAND_mp_NBISL; ++k) {
    const std::int64_t c = island_index(k);
    for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m)
      if (INJBR[m] == 1 && ISLAND_mp_ISL[INJ_mp_BUS_INJ[m]] == k)
        fio::write_line(unit, entry(c, first_row(m) + park::omega - 1, coi_weight(m)));
    fio::write_line(unit, entry(c, c, -1.0));
    for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
      if (!in_service(u) || !in_island(u, k)) continue;
      residuals(u, f0.data());
      const double saved = FREQUENCY_mp_OMEGACOI[3][k];
      FREQUENCY_mp_OMEGACOI[3][k] = saved + coi_increment;
      residuals(u, f1.data());
      FREQUENCY_mp_OMEGACOI[3][k] = saved;
      const double* tc = time_constants(u);
      for (std::int32_t j = 0; j < nx_of(u); ++j)
        fio::write_line(unit, entry(first_row(u) + j, c, (f1[j] - f0[j]) / coi_increment / tc[j]));
    }
  }
}

// A unit's groups of equations and states: each a range of positions
// (1-based within the unit) whose equation types count from its start.
struct Group {
  const char* kind;
  std::int32_t first, last;
};
std::vector<Group> groups_of(std::int32_t u) {
  const std::int32_t n = nx_of(u);
  if (u <= SYNC_mp_NBSYNC)
    return {{"SYN", 1, park::nb_states},
            {"EXC", park::nb_states + 1, park::nb_states + NBXEXC[u]},
            {"TOR", park::nb_states + NBXEXC[u] + 1, n}};
  return {{u <= NB_INJECTIONS ? "INJ" : "TWOP", 1, n}};
}

std::string padded_name(std::int32_t u) { return fpad(unit_name(u), 20); }

std::string equation_label(std::int32_t u, const Group& g, std::int32_t j) {
  static const char* const machine[] = {"statord",  "statorq",  "satd",     "satq",     "derpsif",
                                        "derpsid1", "derpsiq1", "derpsiq2", "derdelta", "deromega"};
  if (u <= SYNC_mp_NBSYNC && j <= park::nb_states) return machine[j - 1];
  return numbered("EQ", j - g.first + 1);
}

std::string state_label(std::int32_t u, const Group& g, std::int32_t j) {
  static const char* const machine[] = {"iy", "ix", "psiad", "psiaq", "psif", "psid1", "psiq1", "psiq2", "delta", "omega"};
  static const char* const twoport[] = {"iy_orig", "ix_orig", "iy_extr", "ix_extr"};
  const std::int32_t k = j - g.first + 1;
  if (u <= SYNC_mp_NBSYNC) {
    if (j <= park::nb_states) return machine[j - 1];
    if (j == OUTPOSEXC[u] && std::string(g.kind) == "EXC") return "vf";
    if (j == OUTPOSTOR[u] && std::string(g.kind) == "TOR") return "tm";
    return numbered("x", k);
  }
  if (u <= NB_INJECTIONS) return j == 1 ? "iy" : j == 2 ? "ix" : numbered("x", j);
  return j <= 4 ? twoport[j - 1] : numbered("x", j);
}

void write_bus_lines(std::int32_t unit, bool equations) {
  for (std::int32_t b = 1; b <= NBBUS; ++b) {
    const std::string name = fpad(BUS_mp_BUSNAME[b].view(), 18);
    for (int part = 0; part < 2; ++part) {
      std::string line = ff::I(2 * std::int64_t{b} - 1 + part, 16) + " a NET " + name + " ";
      if (equations)
        line += std::string(part == 0 ? "  FKLy" : "  FKLx") + " " + ff::I(0, 16);
      else
        line += part == 0 ? "  Vx" : "  Vy";
      fio::write_line(unit, line);
    }
  }
}

void write_equations(std::int32_t unit) {
  write_bus_lines(unit, true);
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
    const std::int32_t* eq = equation_types(u);
    for (const Group& g : groups_of(u))
      for (std::int32_t j = g.first; j <= g.last; ++j) {
        const bool d = in_service(u) && eq[j - 1] >= 1;
        const std::int64_t index = d ? first_row(u) - 1 + (g.first - 1) + eq[j - 1] : 0;
        fio::write_line(unit, ff::I(first_row(u) + j - 1, 16) + " " + (d ? "d" : "a") + " " + g.kind + " " +
                                  padded_name(u) + " " + equation_label(u, g, j) + " " + ff::I(index, 16));
      }
  }
  if (coi_frame())
    for (std::int32_t k = 1; k <= ISLAND_mp_NBISL; ++k)
      fio::write_line(unit, ff::I(island_index(k), 16) + " a COI " + island_name(k) + " EQ01 " + ff::I(0, 16));
}

void write_variables(std::int32_t unit) {
  write_bus_lines(unit, false);
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
    const std::int32_t* eq = equation_types(u);
    for (const Group& g : groups_of(u))
      for (std::int32_t j = g.first; j <= g.last; ++j) {
        bool d = false;
        for (std::int32_t e = g.first; e <= g.last && in_service(u); ++e) d = d || eq[e - 1] == j - g.first + 1;
        fio::write_line(unit, ff::I(first_row(u) + j - 1, 16) + " " + (d ? "d" : "a") + " " + g.kind + " " +
                                  padded_name(u) + " " + state_label(u, g, j));
      }
  }
  if (coi_frame())
    for (std::int32_t k = 1; k <= ISLAND_mp_NBISL; ++k)
      fio::write_line(unit, ff::I(island_index(k), 16) + " a COI " + island_name(k) + " wco" + digit(k));
}

void write_structure(std::int32_t unit) {
  auto line = [unit](std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    fio::write_line(unit, ff::I(a, 10) + " " + ff::I(b, 10) + " " + ff::I(c, 10) + " " + ff::I(d, 10));
  };
  line(NBBUS, SYNC_mp_NBSYNC, UDIM_mp_NBINJ, NBTWOP);
  for (std::int32_t u = 1; u <= NB_UNITS; ++u) {
    if (!is_twoport_unit(u))
      line(u, std::int64_t{NBNZNET} + ADXCOMP[u], INJ_mp_BUS_INJ[u], 0);
    else
      line(u, std::int64_t{NBNZNET} + ADXCOMP[u], TWOPORIG[u - NB_INJECTIONS], TWOPEXTR[u - NB_INJECTIONS]);
  }
  line(0, std::int64_t{NBNZNET} + ADXCOMP[NB_UNITS + 1], 0, 0);
}

void disc_message(std::string_view tag, std::string_view text) {
  if (SETTINGS_mp_DISP_DISC) write_msg(tag, text, UNITS_mp_DISC);
}

}  // namespace

void SIMUL_DECOMPOSED_ip_DUMP_JACOBIAN() {
  const std::string stem(rtrim(JAC_DUMP_NAME.view()));
  if (const std::string clash =
          run_files::refusal_for_dump_set(stem, {"_val.dat", "_eqs.dat", "_var.dat", "_struc.dat"});
      !clash.empty()) {
    write_msg_warning("dampjac", clash + ": Jacobian dump not written");
    JAC_DUMP_REQ = 0;
    return;
  }
  JAC_REFRESH = 1;
  std::fill(JAC_VAL + 1, JAC_VAL + NBNZEL + 1, 0.0);
  (void)COMP_FACTOR_JAC(false, false);
  ADJUST_JAC_TC();
  const bool consistent = assemble();
  JAC_DUMP_REQ = 0;
  JAC_REFRESH = 1;
  if (!consistent) {
    // The structure and the units disagree: nothing is written.
    write_msg_and_stop("dampjac", "Error in formulating Jac");
    return;
  }
  disc_message("dampjac", stem);
  held::write_dump_set(stem,
                       {{"_val.dat",
                         [](std::int32_t unit) {
                           write_entries(unit);
                           if (coi_frame()) write_coi_entries(unit);
                         }},
                        {"_eqs.dat", write_equations},
                        {"_var.dat", write_variables},
                        {"_struc.dat", write_structure}},
                       "dampjac");
  disc_message("", "Finished damping");
}
