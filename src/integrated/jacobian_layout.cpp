// The whole-system layout of the integrated engine: the unit starts ADXALL,
// the work vectors, and the block handles into JAC_VAL. The coordinate
// structure itself is STRUC_INT_JACOB's; the handles walk it in the same
// order (A blocks of all units, then B blocks, then C blocks) and must end
// exactly at NBNZEL.
#include <algorithm>

#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "components/unit_states.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/units.hpp"
#include "integrated/integrated_engine.hpp"
#include "network/bus.hpp"

namespace integrated {

namespace {

bool is_twoport(std::int32_t u) { return u > SYNC_mp_NBSYNC + UDIM_mp_NBINJ; }

}  // namespace

void allocate(Engine& e) {
  const std::int32_t ns = SYNC_mp_NBSYNC, ni = UDIM_mp_NBINJ, nt = NBTWOP;
  e.nu = ns + ni + nt;
  combined_state_starts(e.ADXALL);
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

void load_accepted_states(Engine& e) { states_from_history(e.XALL.data(), e.ADXALL.data()); }

void store_accepted_states(const Engine& e) { states_to_history(e.XALL.data(), e.ADXALL.data()); }

}  // namespace integrated
