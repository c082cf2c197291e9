// The Jacobian dump of the integrated engine: the derivatives of the
// differential-algebraic system itself (network balances and component
// equations f, no integration-formula terms), with a description of every
// row and column, and with the centre-of-inertia frame one more row and
// column for the island speed.
#include <string>
#include <vector>

#include "components/inj.hpp"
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
#include "events/disturb.hpp"
#include "integrated/integrated_engine.hpp"
#include "network/bus.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/net_jacob.hpp"
#include "network/voltage.hpp"

namespace integrated {

namespace {

// Step of the forward difference that estimates the derivative of each unit's residuals with
// respect to its island's centre-of-inertia speed.
constexpr double coi_increment = 1e-5;

// One coordinate triplet of the matrix: row, column and value, with the value written with 17
// digits after the point.
std::string entry(std::int64_t row, std::int64_t col, double v) {
  return ff::I(row, 16) + " " + ff::I(col, 16) + " " + ff::EN(v, 30, 17);
}

// "EQ01" .. "EQ09", "EQ10" ..; the same for "x".
std::string numbered(const char* prefix, std::int32_t k) {
  return k < 10 ? std::string(prefix) + "0" + std::to_string(k) : std::string(prefix) + std::to_string(k);
}

// Type letter of the variables of one block of equation types eq[0 .. n-1]
// holding positions 1 .. n within the block: "d" when some equation of the
// block is the derivative of it.
std::vector<char> variable_types(const std::int32_t* eq, std::int32_t n) {
  // Every variable starts algebraic; an equation code eq[j] that falls in 1 .. n marks that
  // position as a differential variable. For example, eq = {0, 3, 0} with n = 3 gives {'a', 'a',
  // 'd'}. Codes outside 1 .. n change nothing.
  std::vector<char> types(static_cast<std::size_t>(n), 'a');
  for (std::int32_t j = 0; j < n; ++j)
    if (eq[j] >= 1 && eq[j] <= n) types[static_cast<std::size_t>(eq[j]) - 1] = 'd';
  return types;
}

// Any code below 1 marks an algebraic equation; any other code marks a differential one.
char equation_type(std::int32_t eqtyp) { return eqtyp < 1 ? 'a' : 'd'; }

// One description line. index is the system's row or column number, type is 'a' or 'd', kind is
// the block label such as "NET" or "SYN", and label names the equation or variable.
struct Line {
  std::int64_t index;
  char type;
  const char* kind;
  std::string name;
  std::string label;
};

std::string text(const Line& l) {
  return ff::I(l.index, 16) + " " + std::string(1, l.type) + " " + l.kind + " " + l.name + " " + l.label;
}

// The rows (equations) or the columns (variables) in index order.
void write_descriptions(const Engine& e, std::int32_t unit, bool equations) {
  // Bus b owns indices 2b-1 and 2b. Unit u starts at 2*nb + ADXALL[u]. For example, with nb = 3
  // and ADXALL[m] = 1, machine m's first line is index 7.
  const std::int32_t nb = NBBUS, ns = SYNC_mp_NBSYNC, ni = UDIM_mp_NBINJ;
  for (std::int32_t b = 1; b <= nb; ++b) {
    const std::string name = fpad(BUS_mp_BUSNAME[b].view(), 18);
    fio::write_line(unit, text({2 * b - 1, 'a', "NET", name, equations ? "  FKLy" : "  Vx"}));
    fio::write_line(unit, text({2 * b, 'a', "NET", name, equations ? "  FKLx" : "  Vy"}));
  }
  static const char* const machine_eqs[] = {"statord", "statorq", "satd",     "satq",     "derpsif",
                                            "derpsid1", "derpsiq1", "derpsiq2", "derdelta", "deromega"};
  static const char* const machine_vars[] = {"iy", "ix", "psiad", "psiaq", "psif",
                                             "psid1", "psiq1", "psiq2", "delta", "omega"};
  for (std::int32_t m = 1; m <= ns; ++m) {
    const std::int32_t first = ADXSYNC[m], n = sync_block_size(m), nexc = NBXEXC[m];
    const std::int32_t* eq = &EQTYPSYNC[first];
    // The torque block is whatever remains of the machine's states after the Park states and the
    // exciter states.
    const std::int32_t ntor = n - park::nb_states - nexc;
    // Types are found one block at a time because each block's equation codes count positions from
    // 1 within that block. The three results are then joined in state order.
    std::vector<char> vt = variable_types(eq, park::nb_states);
    const std::vector<char> vexc = variable_types(eq + park::nb_states, nexc);
    const std::vector<char> vtor = variable_types(eq + park::nb_states + nexc, ntor);
    vt.insert(vt.end(), vexc.begin(), vexc.end());
    vt.insert(vt.end(), vtor.begin(), vtor.end());
    const std::string name = fpad(SYNCNAME[m].view(), 20);
    for (std::int32_t j = 1; j <= n; ++j) {
      const std::int64_t index = 2 * nb + e.ADXALL[m] + j - 1;
      const char type = equations ? equation_type(eq[j - 1]) : vt[static_cast<std::size_t>(j) - 1];
      if (j <= park::nb_states) {
        fio::write_line(unit, text({index, type, "SYN", name, equations ? machine_eqs[j - 1] : machine_vars[j - 1]}));
      } else if (j <= park::nb_states + nexc) {
        const std::int32_t k = j - park::nb_states;
        // OUTPOSEXC is compared with j, the position within the whole machine, so only the
        // exciter's output state is labelled "vf".
        const std::string label = equations ? numbered("EQ", k) : j == OUTPOSEXC[m] ? "vf" : numbered("x", k);
        fio::write_line(unit, text({index, type, "EXC", name, label}));
      } else {
        const std::int32_t k = j - park::nb_states - nexc;
        const std::string label = equations ? numbered("EQ", k) : j == OUTPOSTOR[m] ? "tm" : numbered("x", k);
        fio::write_line(unit, text({index, type, "TOR", name, label}));
      }
    }
  }
  for (std::int32_t i = 1; i <= ni; ++i) {
    const std::int32_t u = ns + i, n = unit_size(e, u);
    const std::int32_t* eq = &EQTYPINJ[UDIM_mp_ADXINJ[i]];
    const std::vector<char> vt = variable_types(eq, n);
    const std::string name = fpad(UDIM_mp_INJNAME[i].view(), 20);
    for (std::int32_t j = 1; j <= n; ++j) {
      // The first two states of an injector are its terminal currents; the others are numbered by
      // their position in the unit.
      const std::string label = equations ? numbered("EQ", j) : j == 1 ? "iy" : j == 2 ? "ix" : numbered("x", j);
      fio::write_line(unit, text({2 * nb + e.ADXALL[u] + j - 1,
                                  equations ? equation_type(eq[j - 1]) : vt[static_cast<std::size_t>(j) - 1], "INJ",
                                  name, label}));
    }
  }
  static const char* const twop_vars[] = {"iy_orig", "ix_orig", "iy_extr", "ix_extr"};
  for (std::int32_t p = 1; p <= NBTWOP; ++p) {
    const std::int32_t u = ns + ni + p, n = unit_size(e, u);
    const std::int32_t* eq = &EQTYPTWOP[TWOP_mp_ADXTWOP[p]];
    const std::vector<char> vt = variable_types(eq, n);
    const std::string name = fpad(TWOP_mp_TWOPNAME[p].view(), 20);
    for (std::int32_t j = 1; j <= n; ++j) {
      // The first four states of a two-port are the currents at its origin and extremity buses.
      const std::string label = equations ? numbered("EQ", j) : j <= 4 ? twop_vars[j - 1] : numbered("x", j);
      fio::write_line(unit, text({2 * nb + e.ADXALL[u] + j - 1,
                                  equations ? equation_type(eq[j - 1]) : vt[static_cast<std::size_t>(j) - 1], "TWOP",
                                  name, label}));
    }
  }
  // The centre-of-inertia speed takes index NBUNK+1, one past the last row and column of the
  // system.
  if (coi_frame())
    fio::write_line(unit, text({std::int64_t{e.NBUNK} + 1, 'a', "COI", fpad("omegaCOI", 20),
                                equations ? numbered("EQ", 1) : "wco"}));
}

// Weight of machine m's speed in the centre-of-inertia row. A machine on a
// dead bus or on an island without inertia in service has none.
double coi_weight(std::int32_t m) {
  const std::int32_t isl = ISLAND_mp_ISL[INJ_mp_BUS_INJ[m]];
  // A machine on a bus with no island (isl < 1) gets weight zero. A machine on an island with zero
  // inertia also gets zero, which avoids the division.
  if (isl < 1 || ISLINERTIA[isl] == 0.0) return 0.0;
  // For example, H = 5, SNOM = 100 and an island inertia of 2000 give 2*5*100/2000 = 0.5.
  return 2.0 * H[m] * SNOM[m] / ISLINERTIA[isl];
}

void write_coi_entries(Engine& e, std::int32_t unit) {
  const std::int64_t c = std::int64_t{e.NBUNK} + 1, nb2 = 2 * std::int64_t{NBBUS};
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m)
    fio::write_line(unit, entry(c, nb2 + ADXSYNC[m] + park::omega - 1, coi_weight(m)));
  // With the weights in the machine speed columns and -1 on the diagonal, the row reads sum(weight
  // * omega) - omegaCOI.
  fio::write_line(unit, entry(c, c, -1.0));

  // Column c is built by finite differences. f is evaluated at the island's current speed and
  // again after the speed is raised by coi_increment. For example, f0 = 0.2 and f1 = 0.20001 give
  // (0.20001 - 0.2) / 1e-5 = 1.0.
  const double t = SIMTIME_mp_T_H[3];
  std::vector<double> f0(static_cast<std::size_t>(MAXNX) + 1), f1(f0.size());
  for (std::int32_t u = 1; u <= SYNC_mp_NBSYNC + UDIM_mp_NBINJ; ++u) {
    // Machines and injectors out of service add nothing to column c.
    if (INJBR[u] != 1) continue;
    const std::int32_t bus = INJ_mp_BUS_INJ[u], k = ISLAND_mp_ISL[bus], n = unit_size(e, u);
    const double* x = e.XALL.data() + e.ADXALL[u];
    const double vx = VOLTAGE_mp_VX[bus], vy = VOLTAGE_mp_VY[bus];
    EVAL_F(u, bus, INJTYPE[u], t, vx, vy, x, f0.data());
    const double saved = FREQUENCY_mp_OMEGACOI[3][k];
    FREQUENCY_mp_OMEGACOI[3][k] = saved + coi_increment;
    EVAL_F(u, bus, INJTYPE[u], t, vx, vy, x, f1.data());
    // The saved speed is put back at once, so later evaluations see the unchanged island speed.
    FREQUENCY_mp_OMEGACOI[3][k] = saved;
    for (std::int32_t j = 1; j <= n; ++j)
      fio::write_line(unit, entry(nb2 + e.ADXALL[u] + j - 1, c, (f1[j - 1] - f0[j - 1]) / coi_increment));
  }
}

}  // namespace

void SIMUL_INTEGRATED_ip_DUMP_JACOBIAN(Engine& e) {
  const std::string stem(rtrim(JAC_DUMP_NAME.view()));
  // A non-empty refusal names the clash. None of the three files is then written, and the request
  // is cleared so it is not retried.
  if (const std::string clash = run_files::refusal_for_dump_set(stem, {"_val.dat", "_eqs.dat", "_var.dat"});
      !clash.empty()) {
    write_msg_warning("dump_jacobian", clash + ": Jacobian dump not written");
    JAC_DUMP_REQ = 0;
    return;
  }
  held::write_dump_set(stem,
                       {{"_val.dat",
                         [&e](std::int32_t unit) {
                           // These are the NBNZEL coordinate entries as they stand when the dump
                           // is called. assemble_jacobian calls it before ALG_A adds the
                           // integration-formula terms.
                           for (std::int32_t k = 1; k <= NBNZEL; ++k)
                             fio::write_line(unit, entry(JAC_IROW[k], JAC_ICOL[k], JAC_VAL[k]));
                           if (coi_frame()) write_coi_entries(e, unit);
                         }},
                        {"_eqs.dat", [&e](std::int32_t unit) { write_descriptions(e, unit, true); }},
                        {"_var.dat", [&e](std::int32_t unit) { write_descriptions(e, unit, false); }}},
                       "dump_jacobian");
  // The request is cleared after the files are written, so each request gives one dump.
  JAC_DUMP_REQ = 0;
}

}  // namespace integrated
