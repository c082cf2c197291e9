// STRUC_NET_JACOB, STRUC_INT_JACOB and SIMUL_METHODS_mp_STRUC_JACOB: the
// fixed coordinate lists of the Jacobians. Every writer of values writes by
// position in the order laid out here.
#include <string>

#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "network/net_jacob.hpp"
#include "network/reader_support.hpp"
#include "network/sparse_solvers.hpp"

namespace {

constexpr const char* net_tag = "struc_net_jacob";

std::int32_t next_entry = 1;

void put(std::int32_t row, std::int32_t col) {
  JAC_IROW[next_entry] = row;
  JAC_ICOL[next_entry] = col;
  ++next_entry;
}

// Block (2a-1 .. 2a) x (2e-1 .. 2e), row by row.
void put_block(std::int32_t a, std::int32_t e) {
  put(2 * a - 1, 2 * e - 1);
  put(2 * a - 1, 2 * e);
  put(2 * a, 2 * e - 1);
  put(2 * a, 2 * e);
}

// Integrated number of state j of machine m, injector i and two-port t:
// the machines' states follow the 2 NBBUS voltage components, then the
// injectors', then the two-ports'.
std::int32_t machine_states() { return SYNC_mp_NBSYNC > 0 ? ADXSYNC[SYNC_mp_NBSYNC + 1] - 1 : 0; }
std::int32_t injector_states() { return UDIM_mp_NBINJ > 0 ? UDIM_mp_ADXINJ[UDIM_mp_NBINJ + 1] - 1 : 0; }
std::int32_t machine_row(std::int32_t m, std::int32_t j) { return 2 * NBBUS + ADXSYNC[m] + j - 1; }
std::int32_t injector_row(std::int32_t i, std::int32_t j) {
  return 2 * NBBUS + machine_states() + UDIM_mp_ADXINJ[i] + j - 1;
}
std::int32_t twoport_row(std::int32_t t, std::int32_t j) {
  return 2 * NBBUS + machine_states() + injector_states() + TWOP_mp_ADXTWOP[t] + j - 1;
}

// The dense n x n block of a unit's states, column by column.
template <class Row>
void put_state_block(std::int32_t n, Row r) {
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i) put(r(i), r(j));
}

// The columns of bus b's two voltage components in the rows of a unit.
template <class Row>
void put_voltage_columns(std::int32_t n, std::int32_t b, Row r) {
  for (std::int32_t j = 1; j <= n; ++j) put(r(j), 2 * b - 1);
  for (std::int32_t j = 1; j <= n; ++j) put(r(j), 2 * b);
}

}  // namespace

void STRUC_NET_JACOB() {
  const long long needed = 8LL * NBBUS + 16LL * NBBRA;
  if (needed > MXNZEL) {
    netread::fail(net_tag, "not enough space to store the network Jacobian.MXNZEL should be increased (tentatively) to " +
                               ff::I(needed, 8));
    return;
  }
  const std::int32_t nsub = NET_TOPO_mp_NBSUBNET;
  if (nsub > 0 && NBBUS >= SUBNETPTR[nsub + 1]) {
    // Distribution buses are numbered after the last sub-network, so no
    // system's bus range holds them.
    netread::fail(net_tag, "distribution transformers (DIST_TRANSFO) cannot be used together with sub-networks");
    return;
  }
  next_entry = 1;
  for (std::int32_t j = 0; j <= nsub; ++j) {
    JAC_PTR[j] = next_entry;
    const std::int32_t buses = SUBNETPTR[j + 1] - SUBNETPTR[j];
    for (std::int32_t k = 1; k <= buses; ++k) put_block(k, k);
    // Column j lists the system's internal branches in increasing number;
    // in column 0 the connection branches are mixed in and skipped here.
    for (std::int32_t i = 1; i <= NBSUBNETBRA[j]; ++i) {
      const std::int32_t k = SUBNETBRA[j][i];
      const std::int32_t o = BRANCH_mp_ORIGIN[k], e = BRANCH_mp_EXTREM[k];
      if (NET_TOPO_mp_BUSSUBNET[o] != j || NET_TOPO_mp_BUSSUBNET[e] != j) continue;
      const std::int32_t a = local_bus(o, j), b = local_bus(e, j);
      put_block(a, b);
      put_block(b, a);
    }
  }
  JAC_PTR[nsub + 1] = next_entry;
  NBNZNET = NBNZEL = next_entry - 1;
}

void STRUC_INT_JACOB() {
  long long needed = NBNZNET;
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) {
    const long long n = sync_block_size(m);
    needed += n * (n + 2) + 2;
  }
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i) {
    const long long n = inj_block_size(i);
    needed += n * (n + 2) + 2;
  }
  for (std::int32_t t = 1; t <= NBTWOP; ++t) {
    const long long n = twop_block_size(t);
    needed += n * (n + 4) + 4;
  }
  if (needed > MXNZEL) {
    netread::fail(net_tag,
                  "not enough space to store the integrated Jacobian.MXNZEL should be increased (tentatively) to " +
                      ff::I(needed, 8));
    return;
  }
  next_entry = NBNZNET + 1;
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m)
    put_state_block(sync_block_size(m), [m](std::int32_t j) { return machine_row(m, j); });
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i)
    put_state_block(inj_block_size(i), [i](std::int32_t j) { return injector_row(i, j); });
  for (std::int32_t t = 1; t <= NBTWOP; ++t)
    put_state_block(twop_block_size(t), [t](std::int32_t j) { return twoport_row(t, j); });
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m)
    put_voltage_columns(sync_block_size(m), INJ_mp_BUS_INJ[m], [m](std::int32_t j) { return machine_row(m, j); });
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i)
    put_voltage_columns(inj_block_size(i), INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + i],
                        [i](std::int32_t j) { return injector_row(i, j); });
  for (std::int32_t t = 1; t <= NBTWOP; ++t) {
    const auto r = [t](std::int32_t j) { return twoport_row(t, j); };
    put_voltage_columns(twop_block_size(t), TWOPORIG[t], r);
    put_voltage_columns(twop_block_size(t), TWOPEXTR[t], r);
  }
  // A machine's first two states are the currents iy and ix it injects.
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) {
    const std::int32_t b = INJ_mp_BUS_INJ[m];
    put(2 * b - 1, machine_row(m, park::iy));
    put(2 * b, machine_row(m, park::ix));
  }
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i) {
    const std::int32_t b = INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + i];
    put(2 * b - 1, injector_row(i, POSIYINJ[i]));
    put(2 * b, injector_row(i, POSIXINJ[i]));
  }
  for (std::int32_t t = 1; t <= NBTWOP; ++t) {
    const std::int32_t o = TWOPORIG[t], e = TWOPEXTR[t];
    put(2 * o - 1, twoport_row(t, POSIYORIG[t]));
    put(2 * o, twoport_row(t, POSIXORIG[t]));
    put(2 * e - 1, twoport_row(t, POSIYEXTR[t]));
    put(2 * e, twoport_row(t, POSIXEXTR[t]));
  }
  NBNZEL = next_entry - 1;
  if (SCHEME == "IN") JAC_PTR[1] = NBNZEL + 1;
  if (NBNZEL != needed) netread::fail("struc_int_jacob", "something wrong in reserving space, recheck!");
}

bool follow_injection_buses() {
  // The current rows of the machines and injectors come after every state
  // block and every voltage-column block, two per injection in order.
  std::int64_t k = NBNZNET + 1;
  const auto count = [&k](std::int64_t n, std::int64_t buses) { k += n * n + 2 * buses * n; };
  for (std::int32_t m = 1; m <= SYNC_mp_NBSYNC; ++m) count(sync_block_size(m), 1);
  for (std::int32_t i = 1; i <= UDIM_mp_NBINJ; ++i) count(inj_block_size(i), 1);
  for (std::int32_t t = 1; t <= NBTWOP; ++t) count(twop_block_size(t), 2);
  const std::int32_t injections = SYNC_mp_NBSYNC + UDIM_mp_NBINJ;
  if (k + 2 * std::int64_t{injections} - 1 > NBNZEL) return false;  // no component part built
  bool moved = false;
  for (std::int32_t u = 1; u <= injections && !moved; ++u)
    moved = JAC_IROW[k + 2 * (u - 1)] != 2 * INJ_mp_BUS_INJ[u] - 1;
  if (moved) STRUC_INT_JACOB();
  return moved;
}

void SIMUL_METHODS_mp_STRUC_JACOB() {
  if (!(SCHEME == "DE") && !(SCHEME == "IN")) return;
  STRUC_NET_JACOB();
  if (SETTINGS_mp_ERROR_FLAG) return;
  STRUC_INT_JACOB();
}

bool analyse_sparse_structures() {
  for (std::int32_t isub = 0; isub <= NET_TOPO_mp_NBSUBNET; ++isub) {
    std::int32_t status = 0;
    SPARSE_SOLVERS_mp_ANA_JACOB(isub, status);
    if (SETTINGS_mp_ERROR_FLAG) {
      fio::write_line(UNITS_mp_LOG, "Error in analyzing the sparse structure of the Jacobian of subnetwork: " +
                                        std::string(SUBNETNAME[isub].trim()) + " with return value: " + ff::I(status, 4));
      return false;
    }
  }
  return true;
}
