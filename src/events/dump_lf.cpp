// The load-flow dump: the present network state as LFRESV and TRANSFO
// records, read back by the bus-voltage and branch readers.
#include <cmath>
#include <string>

#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/held_files.hpp"
#include "core/settings.hpp"
#include "events/simul_interrupt.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/net_topo.hpp"
#include "network/voltage.hpp"

namespace {

// A fixed-point field that does not fit its width would be written as
// asterisks and fail to read back: such a value goes out in scientific form.
std::string fixed(double v, int w, int d) {
  std::string s = ff::F(v, w, d);
  if (s.find('*') != std::string::npos) s = ff::ES(v, 14, 7);
  return s;
}

std::string sci(double v) { return ff::ES(v, 14, 7); }

// The base a branch's per-unit data are on: its network system's base, or
// SBASE for a branch joining two systems (as the branch reader converts).
double branch_base(std::int32_t k) {
  const std::int32_t o = BRANCH_mp_ORIGIN[k];
  const std::int32_t e = BRANCH_mp_EXTREM[k];
  return NET_TOPO_mp_BUSSUBNET[o] == NET_TOPO_mp_BUSSUBNET[e] ? bus_base(o) : SBASE;
}

}  // namespace

void DUMP_LF(std::int32_t unit) {
  for (std::int32_t i = 1; i <= NBBUS; ++i) {
    const double vx = VOLTAGE_mp_VX[i];
    const double vy = VOLTAGE_mp_VY[i];
    const double v = std::sqrt(vx * vx + vy * vy);
    const double angle = (vx == 0.0 && vy == 0.0) ? 0.0 : std::atan2(vy, vx);
    fio::write_line(unit, "LFRESV " + BUS_mp_BUSNAME[i].str() + " " + fixed(v, 9, 6) + " " + sci(angle) + " ;");
  }
  for (std::int32_t k = 1; k <= NBBRA; ++k) {
    if (!(BRANCH_mp_BRATYPE[k] == "trfo")) continue;
    const double g = GSER_OE[k];
    const double b = BSER_OE[k];
    const double sr = BRARATING[k];
    const double d = g * g + b * b;  // the reader keeps |z| >= ZMIN > 0
    // Percent on the transformer's own rating, as the TRANSFO record holds them.
    const double r = 100.0 * sr * g / d;
    const double x = 100.0 * sr * (-b) / d;
    const double bsh_orig = 100.0 * BSH_ORIG[k] / sr;
    const double bsh_extr = 100.0 * BSH_EXTR[k] / sr;
    const double snom = sr * branch_base(k);
    fio::write_line(unit, "TRANSFO " + BRANCH_mp_BRANAME[k].str() + " " +
                              BUS_mp_BUSNAME[BRANCH_mp_ORIGIN[k]].str() + " " +
                              BUS_mp_BUSNAME[BRANCH_mp_EXTREM[k]].str() + " " + sci(r) + " " + sci(x) + " " +
                              sci(bsh_orig) + " " + sci(bsh_extr) + " " + fixed(100.0 * BRANCH_mp_MAGN[k], 9, 4) +
                              " " + fixed(BRAPHASE[k] * DEGRAD, 8, 3) + " " + fixed(snom, 9, 4) + " 1 ;");
  }
}

bool write_lf_dump(const std::string& name) {
  held::Files dump;
  const std::int32_t unit = dump.open(name);
  if (unit == 0) return false;
  DUMP_LF(unit);
  dump.close_and_commit();
  return true;
}
