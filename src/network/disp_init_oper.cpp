// DISP_INIT_OPER: the picture of the initial operating point on the
// initialisation dump, followed by the steadiness checks of the equipment.
#include "network/disp_init_oper.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "network/bus.hpp"
#include "network/frequency.hpp"
#include "network/island.hpp"
#include "network/load.hpp"
#include "network/net_topo.hpp"
#include "network/shunt.hpp"
#include "network/voltage.hpp"

namespace {

using ff::A;
using ff::F;
using ff::I;
using ff::X;

// Bound on the magnitude of a residual for the equation to count as steady; it is also printed in
// each steadiness heading through F(steady_tol, 12, 6).
constexpr double steady_tol = 0.001;
// Dead bus names written on one line of the island listing before a new line starts.
constexpr int names_per_line = 5;
// Column titles shared by the full load listing and the listing of big M_ loads, so both line up
// with write_load.
constexpr std::string_view load_titles = "load name              bus name                  P          Q";

// Writes one line to the initialisation dump; with no argument it writes an empty line, which
// spaces the sections.
void out(std::string_view s = {}) { fio::write_line(UNITS_mp_INIT, s); }

// Out of band, a NaN included: a residual that is not a number is not steady.
bool unsteady(double r) { return !(std::abs(r) <= steady_tol); }

// Used to count the shunts named with B_ and the loads named with M_ for the section headings.
bool starts_with(const fchar<20>& name, std::string_view prefix) { return name.view().starts_with(prefix); }

// State k, counted from 1, of machine m in column 3 of XSYNC_H: the machine's block starts at
// ADXSYNC[m], so state k sits k - 1 places further on.
double sync_state(std::int32_t m, std::int32_t k) { return XSYNC_H[3][ADXSYNC[m] + k - 1]; }

// One reusable residual vector, cleared before each component.
class Residuals {
 public:
  // Sized once to the largest block of any machine, injector or two-port, and never less than
  // MAXNX, MAXNXTWOP or 120, so every evaluation below writes inside the vector.
  Residuals() {
    std::int32_t n = std::max({MAXNX, MAXNXTWOP, std::int32_t{120}});
    for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) n = std::max(n, sync_block_size(m));
    for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i) n = std::max(n, inj_block_size(i));
    for (std::int32_t k = 1; k <= NBTWOP; ++k) n = std::max(n, twop_block_size(k));
    f_.resize(static_cast<std::size_t>(n));
  }
  // The whole vector is zeroed, so an entry an evaluation leaves unwritten reads as 0 and counts
  // as steady.
  double* cleared() {
    std::fill(f_.begin(), f_.end(), 0.0);
    return f_.data();
  }
  // Takes equation numbers from 1, as they are printed, and maps them onto the vector's 0-based
  // storage.
  double operator[](std::int32_t j) const { return f_[static_cast<std::size_t>(j - 1)]; }
  // Only the first n entries, the block of the component just evaluated, are looked at.
  bool any_unsteady(std::int32_t n) const {
    return std::any_of(f_.begin(), f_.begin() + n, [](double r) { return unsteady(r); });
  }

 private:
  std::vector<double> f_;
};

// A section's count line between empty lines; when it has items, its column
// titles and an empty line follow. True when there are items to list.
bool section(const std::string& count_line, std::int32_t items, std::initializer_list<std::string_view> titles) {
  out();
  out(count_line);
  out();
  // With no items the titles are skipped and the caller lists nothing.
  if (items == 0) return false;
  for (std::string_view t : titles) out(t);
  out();
  return true;
}

void write_islands() {
  // At least two counters, so count[1] exists even with no island: NBISL 0 gives count of size 2.
  std::vector<std::int32_t> count(static_cast<std::size_t>(std::max(ISLAND_mp_NBISL, std::int32_t{1})) + 1, 0);
  for (std::int32_t b = 1; b <= NBBUS; ++b) {
    const std::int32_t isl = ISLAND_mp_ISL[b];
    // Island numbers outside the counters are not counted.
    if (isl >= 0 && isl < static_cast<std::int32_t>(count.size())) ++count[isl];
  }
  auto thevenin = [](std::int32_t isl) {
    return isl <= ISLAND_mp_NBISL && ISLTHEV[isl] ? " (includes a Thevenin equivalent)" : "";
  };
  out();
  out("NUMBER OF ISLANDS :" + I(ISLAND_mp_NBISL, 5));
  out();
  // Island 1 gets its line even when NBISL is 0; the others follow from 2.
  out(I(count[1], 6) + " buses in island #     1" + thevenin(1));
  for (std::int32_t isl = 2; isl <= ISLAND_mp_NBISL; ++isl)
    out(I(count[isl], 6) + " buses in island # " + I(isl, 5) + thevenin(isl));

  // The dead-bus part is written only when some bus lies in island 0.
  if (count[0] == 0) return;
  out();
  out(I(count[0], 6) + " buses in island #     0 (non energized) :");
  out();
  std::string line;
  int on_line = 0;
  for (std::int32_t b = 1; b <= NBBUS; ++b) {
    if (ISLAND_mp_ISL[b] != 0) continue;
    // Each name is followed by two spaces; after names_per_line names the line is written and
    // restarted.
    line += std::string(BUS_mp_BUSNAME[b].view()) + X(2);
    if (++on_line == names_per_line) {
      out(line);
      line.clear();
      on_line = 0;
    }
  }
  // A final partial line is padded to 100 characters and followed by an empty line; when the names
  // fill the last line exactly, no empty line follows.
  if (on_line > 0) {
    line.resize(100, ' ');
    out(line);
    out();
  }
}

void write_shunts() {
  const auto nb = std::count_if(SHUNT_mp_SHUNAME + 1, SHUNT_mp_SHUNAME + NBSHUNT + 1,
                                [](const fchar<20>& n) { return starts_with(n, "B_"); });
  if (!section("NUMBER OF SHUNTS : " + I(NBSHUNT, 5) + "  (B_ type: " + I(nb, 5) + ")", NBSHUNT,
               {"shunt                 at bus                 Qnom island breaker"}))
    return;
  for (std::int32_t k = 1; k <= NBSHUNT; ++k) {
    const std::int32_t bus = SHUBUS[k];
    // Qnom is the per-unit susceptance times the base of the shunt's bus; the island and breaker
    // columns show whether it is energised.
    out(A(SHUNT_mp_SHUNAME[k].view(), 20) + X(2) + A(BUS_mp_BUSNAME[bus].view(), 18) + X(2) +
        F(SHUNT_mp_BSH[k] * bus_base(bus), 10, 3) + X(2) + I(ISLAND_mp_ISL[bus], 5) + X(4) +
        I(SHUNT_mp_SHUBR[k], 1));
  }
}

void write_machines() {
  constexpr std::string_view title1 =
      "machine              at bus                 V            P           Q        delta    sat    island  br";
  constexpr std::string_view title2 =
      "                     excit model          vf(pu)   torque model               Tm(pu)";
  if (!section("NUMBER OF SYNCHRONOUS MACHINES : " + I(SYNC_mp_NBSYNC, 4), SYNC_mp_NBSYNC, {title1, title2}))
    return;
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) {
    const std::int32_t bus = INJ_mp_BUS_INJ[m];
    const double s = bus_base(bus);
    // Magnitude of the two flux states psi_ad and psi_aq, from which the saturation factor 1 + M
    // psi^N is formed.
    const double psi = std::hypot(sync_state(m, park::psi_ad), sync_state(m, park::psi_aq));
    const double sat = 1.0 + M[m] * std::pow(psi, N[m]);
    // Powers are brought from per unit by the bus base and the rotor angle from radians by DEGRAD.
    out(A(SYNCNAME[m].view(), 20) + X(1) + A(BUS_mp_BUSNAME[bus].view(), 18) + X(3) + F(BUS_mp_MAGV0[bus], 6, 4) +
        X(1) + F(PSYNC0[m] * s, 12, 5) + X(1) + F(QSYNC0[m] * s, 12, 5) + X(2) +
        F(sync_state(m, park::delta) * DEGRAD, 7, 2) + X(3) + F(sat, 6, 4) + X(2) + I(ISLAND_mp_ISL[bus], 6) +
        X(2) + I(INJBR[m], 3));
    // Second line per machine: the exciter's and the torque model's output states, read at the
    // positions OUTPOSEXC and OUTPOSTOR hold.
    out(X(21) + A(EXCMODEL[m].view(), 20) + X(1) + F(sync_state(m, OUTPOSEXC[m]), 6, 4) + X(3) +
        A(TORMODEL[m].view(), 20) + X(1) + F(sync_state(m, OUTPOSTOR[m]), 12, 5));
  }
}

void write_injectors() {
  if (!section("NUMBER OF INJECTORS : " + I(UDIM_mp_NBINJ, 8), UDIM_mp_NBINJ,
               {"model name         injector name        at bus                  V            P            Q"}))
    return;
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i) {
    const std::int32_t bus = INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + i];
    const double s = bus_base(bus);
    out(A(INJMODEL[i].view(), 20) + X(1) + A(UDIM_mp_INJNAME[i].view(), 20) + X(1) +
        A(BUS_mp_BUSNAME[bus].view(), 18) + X(2) + F(BUS_mp_MAGV0[bus], 6, 4) + X(1) +
        F(UDIM_mp_PINJ0[i] * s, 12, 5) + X(1) + F(UDIM_mp_QINJ0[i] * s, 12, 5));
  }
}

void write_twoports() {
  if (!section("NUMBER OF TWO-PORTS : " + I(NBTWOP, 8), NBTWOP,
               {"model name         two-port name         bus 1                V           Pinj        Qinj",
                "                                         bus 2                V           Pinj        Qinj"}))
    return;
  for (std::int32_t k = 1; k <= NBTWOP; ++k) {
    const std::int32_t b1 = TWOPORIG[k];
    const std::int32_t b2 = TWOPEXTR[k];
    out(A(TWOPMODEL[k].view(), 20) + X(1) + A(TWOP_mp_TWOPNAME[k].view(), 20) + X(1) +
        A(BUS_mp_BUSNAME[b1].view(), 18) + X(1) + F(BUS_mp_MAGV0[b1], 6, 4) + X(1) +
        F(PORIG0[k] * bus_base(b1), 12, 5) + X(1) + F(QORIG0[k] * bus_base(b1), 12, 5));
    out(X(42) + A(BUS_mp_BUSNAME[b2].view(), 18) + X(1) + F(BUS_mp_MAGV0[b2], 6, 4) + X(1) +
        F(PEXTR0[k] * bus_base(b2), 12, 5) + X(1) + F(QEXTR0[k] * bus_base(b2), 12, 5));
  }
}

// Powers are those at the initial voltage: G times V0 squared times the base. Example: G 0.5, V0
// 1.02 and base 100 give 0.5 * 100 * 1.0404 = 52.02.
void write_load(std::int32_t k) {
  const std::int32_t bus = LOADBUS[k];
  const double v2 = BUS_mp_MAGV0[bus] * BUS_mp_MAGV0[bus];
  const double s = bus_base(bus);
  out(A(LOADNAME[k].view(), 20) + X(1) + A(BUS_mp_BUSNAME[bus].view(), 20) + X(1) + X(1) +
      F(GLOAD[k] * s * v2, 10, 3) + X(1) + F(BLOAD[k] * s * v2, 10, 3));
}

void write_loads() {
  // Mismatch loads are appended last by the load reader.
  const auto nm = static_cast<std::int32_t>(std::count_if(
      LOADNAME + 1, LOADNAME + NBLOAD + 1, [](const fchar<20>& n) { return starts_with(n, "M_"); }));
  if (section("NUMBER OF IMPEDANCE LOADS : " + I(NBLOAD, 5) + "  (M_ type: " + I(nm, 5) + " )", NBLOAD,
              {load_titles}))
    for (std::int32_t k = 1; k <= NBLOAD; ++k) write_load(k);

  std::vector<std::int32_t> big;
  // An M_ load is big when its per-unit G or B times V0 squared exceeds 0.1.
  for (std::int32_t k = NBLOAD - nm + 1; k <= NBLOAD; ++k) {
    const double v2 = BUS_mp_MAGV0[LOADBUS[k]] * BUS_mp_MAGV0[LOADBUS[k]];
    if (std::abs(GLOAD[k]) * v2 > 0.1 || std::abs(BLOAD[k]) * v2 > 0.1) big.push_back(k);
  }
  if (big.empty()) return;
  // The list is not empty here, so section returns true and its result is not needed.
  section("NUMBER OF BIG M_LOADS : " + I(static_cast<long long>(big.size()), 5),
          static_cast<std::int32_t>(big.size()), {load_titles});
  for (std::int32_t k : big) write_load(k);
}

// Writes the kind's heading before its first unsteady component.
class SteadinessSection {
 public:
  explicit SteadinessSection(std::string_view heading) : heading_(heading) {}
  // The first call writes two empty lines and the heading with the tolerance; every call then
  // writes an empty line before its component.
  void open_component() {
    if (!listed_) {
      out();
      out();
      out(heading_ + F(steady_tol, 12, 6) + ") :");
      listed_ = true;
    }
    out();
  }

 private:
  std::string heading_;
  bool listed_ = false;
};

// A residual in E format, 14 wide with 7 digits, after a colon.
std::string residual_text(double r) { return ": " + ff::E(r, 14, 7); }

void check_machines(Residuals& res) {
  // Island speeds are set to nominal before the machine equations are evaluated; each check below
  // does the same before its own evaluations.
  set_omegacoi(1.0);
  SteadinessSection section("GENERATORS NOT IN STEADY STATE (tol:");
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) {
    // Machines out of service are not checked.
    if (INJBR[m] != 1) continue;
    const std::int32_t bus = INJ_mp_BUS_INJ[m];
    const std::int32_t n = sync_block_size(m);
    EVAL_F_SYNC(m, 0.001, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], &XSYNC_H[3][ADXSYNC[m]], res.cleared());
    if (!res.any_unsteady(n)) continue;
    section.open_component();
    out(SYNCNAME[m].str() + ", excit: " + EXCMODEL[m].str() + ", torque: " + TORMODEL[m].str());
    for (std::int32_t j = 1; j <= n; ++j) {
      if (!unsteady(res[j])) continue;
      std::string head;
      // Equation numbers restart in each group: the first park::nb_states belong to the machine,
      // the next NBXEXC[m] to the exciter, the rest to the torque control; with NBXEXC 3, equation
      // nb_states + 2 prints as excit control eq. 2.
      if (j <= park::nb_states)
        head = "   machine        eq. # " + I(j, 3);
      else if (j <= park::nb_states + NBXEXC[m])
        head = "   excit  control eq. # " + I(j - park::nb_states, 3);
      else
        head = "   torque control eq. # " + I(j - park::nb_states - NBXEXC[m], 3);
      out(head + residual_text(res[j]));
    }
    out();
    out();
  }
}

// Name padded to 20, then each unsteady equation with its number and residual, then two empty
// lines.
void list_equations(std::string_view name, std::int32_t n, const Residuals& res) {
  out(A(name, 20));
  for (std::int32_t j = 1; j <= n; ++j)
    if (unsteady(res[j])) out("   eq. # " + I(j, 3) + residual_text(res[j]));
  out();
  out();
}

void check_injectors(Residuals& res) {
  set_omegacoi(1.0);
  SteadinessSection section("INJECTORS NOT IN STEADY STATE (tol:");
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i) {
    // An injector's breaker sits in INJBR after the machines, at SYNC_mp_NBSYNC + i.
    if (INJBR[SYNC_mp_NBSYNC + i] != 1) continue;
    const std::int32_t bus = INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + i];
    const std::int32_t n = inj_block_size(i);
    EVAL_F_INJ(i, 0.001, bus, VOLTAGE_mp_VX[bus], VOLTAGE_mp_VY[bus], &XINJ_H[3][UDIM_mp_ADXINJ[i]], res.cleared());
    if (!res.any_unsteady(n)) continue;
    section.open_component();
    list_equations(UDIM_mp_INJNAME[i].view(), n, res);
  }
}

void check_twoports(Residuals& res) {
  set_omegacoi(1.0);
  SteadinessSection section("TWO-PORTS NOT IN STEADY STATE (tol:");
  for (std::int32_t k = 1; k <= NBTWOP; ++k) {
    if (TWOP_mp_TWOPBR[k] != 1) continue;
    const std::int32_t b1 = TWOPORIG[k];
    const std::int32_t b2 = TWOPEXTR[k];
    const std::int32_t n = twop_block_size(k);
    // A two-port is evaluated with the voltages of both its buses and its states in column 3 of
    // TWOP_mp_XTWOP_H.
    EVAL_F_TWOP(k, 0.0, VOLTAGE_mp_VX[b1], VOLTAGE_mp_VY[b1], VOLTAGE_mp_VX[b2], VOLTAGE_mp_VY[b2],
                &TWOP_mp_XTWOP_H[3][TWOP_mp_ADXTWOP[k]], res.cleared());
    if (!res.any_unsteady(n)) continue;
    section.open_component();
    list_equations(TWOP_mp_TWOPNAME[k].view(), n, res);
  }
}

}  // namespace

// The listings come first, then the steadiness checks; the checks share one residual vector sized
// to the largest block.
void DISP_INIT_OPER() {
  write_islands();
  write_shunts();
  write_machines();
  write_injectors();
  write_twoports();
  write_loads();

  Residuals res;
  check_machines(res);
  check_injectors(res);
  check_twoports(res);
}
