// The whole-system layout of the integrated engine: the unit starts ADXALL,
// the work vectors, and the block handles into JAC_VAL. The coordinate
// structure itself is STRUC_INT_JACOB's; the handles walk it in the same
// order (A blocks of all units, then B blocks, then C blocks) and must end
// exactly at NBNZEL.
#include <algorithm>

#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/units.hpp"
#include "integrated/integrated_engine.hpp"
#include "network/bus.hpp"

namespace integrated {

namespace {

bool is_twoport(std::int32_t u) { return u > SYNC_mp_NBSYNC + UDIM_mp_NBINJ; }

// Copies column 3 of one kind's state history into its units' slices of XALL.
void load_kind(Engine& e, std::int32_t first_unit, std::int32_t count, const std::int32_t* ad, const double* column) {
  if (count <= 0) return;
  const std::int32_t n = ad[count + 1] - ad[1];
  std::copy_n(column + ad[1], n, e.XALL.data() + e.ADXALL[first_unit]);
}

// Column 3 of one kind's state history := its units' part of XALL.
void store_kind(const Engine& e, std::int32_t first_unit, std::int32_t count, const std::int32_t* ad, double* column) {
  if (count <= 0) return;
  std::copy_n(e.XALL.data() + e.ADXALL[first_unit], ad[count + 1] - ad[1], column + ad[1]);
}

}  // namespace

void allocate(Engine& e) {
  const std::int32_t ns = SYNC_mp_NBSYNC, ni = UDIM_mp_NBINJ, nt = NBTWOP;
  e.nu = ns + ni + nt;
  e.ADXALL.assign(static_cast<std::size_t>(e.nu) + 2, 0);
  // Each kind's starts, shifted past the kinds before it.
  for (std::int32_t k = 1; k <= ns + 1; ++k) e.ADXALL[k] = ns > 0 ? ADXSYNC[k] : 1;
  const std::int32_t b = e.ADXALL[ns + 1] - 1;
  for (std::int32_t i = 1; i <= ni + 1; ++i) e.ADXALL[ns + i] = b + (ni > 0 ? UDIM_mp_ADXINJ[i] : 1);
  const std::int32_t c = e.ADXALL[ns + ni + 1] - 1;
  for (std::int32_t p = 1; p <= nt + 1; ++p) e.ADXALL[ns + ni + p] = c + (nt > 0 ? TWOP_mp_ADXTWOP[p] : 1);
  e.nx = e.ADXALL[e.nu + 1] - 1;
  e.NBUNK = 2 * NBBUS + e.nx;

  e.XALL.assign(static_cast<std::size_t>(e.nx) + 1, 0.0);
  e.FSYS.assign(static_cast<std::size_t>(e.NBUNK) + 1, 0.0);
  e.fnet = e.FSYS.data();
  e.fcomp = e.FSYS.data() + 2 * NBBUS;
  e.A_BLOCK.assign(static_cast<std::size_t>(e.nu) + 1, {});
  e.B_BLOCK.assign(static_cast<std::size_t>(e.nu) + 1, {});
  e.C_BLOCK.assign(static_cast<std::size_t>(e.nu) + 1, {});
  e.unit_dx.assign(static_cast<std::size_t>(e.nu) + 1, 0.0);
  e.BUS_REFRESH.assign(static_cast<std::size_t>(NBBUS) + 1, 0);
  e.ZCHANGES_SYNC.assign(static_cast<std::size_t>(ns) + 1, 0);
  e.ZCHANGES_INJ.assign(static_cast<std::size_t>(ni) + 1, 0);
  e.ZCHANGES_TWOP.assign(static_cast<std::size_t>(nt) + 1, 0);
}

void SIMUL_INTEGRATED_ip_ASSOCIATE_JACOBIAN_POINTERS(Engine& e) {
  e.fnet = e.FSYS.data();
  e.fcomp = e.FSYS.data() + 2 * NBBUS;
  std::int64_t k = std::int64_t{NBNZNET} + 1;
  auto place = [&k](BlockView& v, std::int64_t size) {
    v.first = static_cast<std::int32_t>(std::min<std::int64_t>(k, MXNZEL + 1));
    v.size = static_cast<std::int32_t>(size);
    k += size;
  };
  for (std::int32_t u = 1; u <= e.nu; ++u) place(e.A_BLOCK[u], std::int64_t{unit_size(e, u)} * unit_size(e, u));
  for (std::int32_t u = 1; u <= e.nu; ++u) place(e.B_BLOCK[u], (is_twoport(u) ? 4 : 2) * std::int64_t{unit_size(e, u)});
  for (std::int32_t u = 1; u <= e.nu; ++u) place(e.C_BLOCK[u], is_twoport(u) ? 4 : 2);
  if (k - 1 != NBNZEL) {
    fio::write_line(UNITS_mp_LOG, "jacindex-1= " + ff::I(k - 1, 8));
    fio::write_line(UNITS_mp_LOG, "nbnzel= " + ff::I(NBNZEL, 8));
    write_msg_and_stop("associate_jacobian_pointers",
                       "something is wrong during initialization of Integrated Jacobian pointers");
  }
}

void load_accepted_states(Engine& e) {
  const std::int32_t ns = SYNC_mp_NBSYNC, ni = UDIM_mp_NBINJ;
  load_kind(e, 1, ns, ADXSYNC, XSYNC_H[3]);
  load_kind(e, ns + 1, ni, UDIM_mp_ADXINJ, XINJ_H[3]);
  load_kind(e, ns + ni + 1, NBTWOP, TWOP_mp_ADXTWOP, TWOP_mp_XTWOP_H[3]);
}

void store_accepted_states(const Engine& e) {
  const std::int32_t ns = SYNC_mp_NBSYNC, ni = UDIM_mp_NBINJ;
  store_kind(e, 1, ns, ADXSYNC, XSYNC_H[3]);
  store_kind(e, ns + 1, ni, UDIM_mp_ADXINJ, XINJ_H[3]);
  store_kind(e, ns + ni + 1, NBTWOP, TWOP_mp_ADXTWOP, TWOP_mp_XTWOP_H[3]);
}

}  // namespace integrated
