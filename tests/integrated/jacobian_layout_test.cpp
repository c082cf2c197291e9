// The whole-system layout of the integrated scheme: the block handles walk
// the coordinate structure entry by entry, the count check, and the
// assembled Jacobian against central differences of the whole-system
// residual (network current balances and discretised component equations).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "components/inj.hpp"
#include "core/fformat.hpp"
#include "core/search.hpp"
#include "integrated_test_support.hpp"

using integrated::Engine;
using testsupport::LogCapture;

namespace {

using IntegratedLayout = comptest::EquipmentTest;

// Row (or column) of state s of unit u.
std::int32_t state_index(const Engine& e, std::int32_t u, std::int32_t s) { return 2 * NBBUS + e.ADXALL[u] + s - 1; }

struct Entry {
  std::int32_t row, col;
  bool operator==(const Entry&) const = default;
};

Entry entry_at(std::int32_t k) { return {JAC_IROW[k], JAC_ICOL[k]}; }

}  // namespace

// Every entry a handle covers sits at the row and column the layout gives
// it: A column-major over the unit's own states; B the VX then VY columns
// of its bus (a two-port: of its origin, then of its extremity); C its y
// and x currents in its bus rows (a two-port: origin, then extremity); the
// handles end at the last entry. The machine is at bus 3 with its first
// state at position 1, so its currents sit at (5, 11) and (6, 12).
TEST_F(IntegratedLayout, HandlesCoverTheStructureInOrder) {
  for (const std::string& records : {inttest::five_bus(), inttest::five_bus_with_link()}) {
    inttest::StartedCase c;
    ASSERT_NO_FATAL_FAILURE(inttest::start_case(c, records));
    Engine& e = c.e;
    ASSERT_EQ(SYNC_mp_NBSYNC, 1);
    ASSERT_EQ(UDIM_mp_NBINJ, 2);  // LD and the voltage-fault injector
    ASSERT_EQ(NBBUS, 5);
    EXPECT_EQ(e.nu, 3 + NBTWOP);
    EXPECT_EQ(e.NBUNK, 10 + e.nx);

    EXPECT_EQ(entry_at(e.C_BLOCK[1].first), (Entry{5, 11}));
    EXPECT_EQ(entry_at(e.C_BLOCK[1].first + 1), (Entry{6, 12}));

    EXPECT_EQ(e.A_BLOCK[1].first, NBNZNET + 1);
    std::int32_t last = NBNZNET;
    for (std::int32_t u = 1; u <= e.nu; ++u) {
      const std::int32_t n = integrated::unit_size(e, u);
      const bool link = u > 3;
      // Terminal buses and the positions of their y and x currents.
      std::vector<std::int32_t> buses, iy, ix;
      if (u == 1) {
        buses = {INJ_mp_BUS_INJ[1]}, iy = {1}, ix = {2};
      } else if (!link) {
        const std::int32_t i = u - SYNC_mp_NBSYNC;
        buses = {INJ_mp_BUS_INJ[u]}, iy = {POSIYINJ[i]}, ix = {POSIXINJ[i]};
      } else {
        const std::int32_t p = u - 3;
        buses = {TWOPORIG[p], TWOPEXTR[p]}, iy = {POSIYORIG[p], POSIYEXTR[p]}, ix = {POSIXORIG[p], POSIXEXTR[p]};
        EXPECT_EQ(n, 11);
        EXPECT_EQ(POSIXEXTR[p], 6);
      }
      const std::int32_t terminals = static_cast<std::int32_t>(buses.size());
      ASSERT_EQ(e.A_BLOCK[u].size, n * n);
      ASSERT_EQ(e.B_BLOCK[u].size, 2 * terminals * n);
      ASSERT_EQ(e.C_BLOCK[u].size, 2 * terminals);
      for (std::int32_t c = 1; c <= n; ++c)
        for (std::int32_t r = 1; r <= n; ++r)
          EXPECT_EQ(entry_at(e.A_BLOCK[u].first + (c - 1) * n + r - 1),
                    (Entry{state_index(e, u, r), state_index(e, u, c)}))
              << "unit " << u << " A(" << r << "," << c << ")";
      for (std::int32_t t = 0; t < terminals; ++t) {
        for (std::int32_t r = 1; r <= n; ++r) {
          EXPECT_EQ(entry_at(e.B_BLOCK[u].first + 2 * t * n + r - 1), (Entry{state_index(e, u, r), 2 * buses[t] - 1}))
              << u;
          EXPECT_EQ(entry_at(e.B_BLOCK[u].first + (2 * t + 1) * n + r - 1), (Entry{state_index(e, u, r), 2 * buses[t]}))
              << u;
        }
        EXPECT_EQ(entry_at(e.C_BLOCK[u].first + 2 * t), (Entry{2 * buses[t] - 1, state_index(e, u, iy[t])})) << u;
        EXPECT_EQ(entry_at(e.C_BLOCK[u].first + 2 * t + 1), (Entry{2 * buses[t], state_index(e, u, ix[t])})) << u;
      }
      last = std::max(last, e.C_BLOCK[u].first + e.C_BLOCK[u].size - 1);
    }
    EXPECT_EQ(e.B_BLOCK[1].first, e.A_BLOCK[e.nu].first + e.A_BLOCK[e.nu].size);
    EXPECT_EQ(e.C_BLOCK[1].first, e.B_BLOCK[e.nu].first + e.B_BLOCK[e.nu].size);
    EXPECT_EQ(last, NBNZEL);
  }
}

// A structure one entry longer or shorter than the handles need: both
// counts on the log and the stop message.
TEST_F(IntegratedLayout, CountMismatchStops) {
  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(inttest::build_case(log, inttest::five_bus()));
  const std::int32_t built = NBNZEL;
  for (std::int32_t delta : {1, -1}) {
    SETTINGS_mp_ERROR_FLAG = 0;
    SETTINGS_mp_END_SIMUL = 0;
    NBNZEL = built + delta;
    Engine e;
    integrated::allocate(e);
    integrated::SIMUL_INTEGRATED_ip_ASSOCIATE_JACOBIAN_POINTERS(e);
    NBNZEL = built;
    EXPECT_TRUE(SETTINGS_mp_END_SIMUL);
    const std::string text = log.text();
    EXPECT_NE(text.find("jacindex-1= " + ff::I(built, 8) + "\nnbnzel= " + ff::I(built + delta, 8) +
                        "\nSTOP CALL FROM associate_jacobian_pointers: \n"
                        "something is wrong during initialization of Integrated Jacobian pointers"),
              std::string::npos)
        << text;
  }
}

// The assembled Jacobian (network entries, unit blocks with the formula
// terms of a variable-step BDF, current coefficients) against central
// differences of the whole-system residual, away from equilibrium. The
// voltage-fault injector is out of service: its rows are the identity.
// Further cases add a two-port, whose echo residuals hold its terminal
// voltages, and a solid fault at L at exactly the threshold MAXFAULT, where
// the network rows, the mismatch and the injector's current coefficients
// must take the same side.
TEST_F(IntegratedLayout, AssembledJacobianMatchesCentralDifferences) {
  struct Case {
    std::string records;
    bool solid_fault;
  } cases[] = {{inttest::five_bus(), false}, {inttest::five_bus_with_link(), false}, {inttest::five_bus(), true}};
  for (const Case& cs : cases) {
    inttest::StartedCase c;
    ASSERT_NO_FATAL_FAILURE(inttest::start_case(c, cs.records));
    Engine& e = c.e;
    ASSERT_EQ(INJBR[3], 0);
    const std::int32_t l = searn("L");
    if (cs.solid_fault) GFAULT[l] = MAXFAULT, BFAULT[l] = 0.0, YFAULT[l] = MAXFAULT;
    // The injector's blocks are one-sided differences of its model: with
    // the default step (1e-5) they are good to about 1e-4 only.
    FIN_DIFFER[1] = FIN_DIFFER[2] = 1e-8;

    // A formula with every coefficient at work.
    e.NSTEP_RESTART = 3;
    TSTEP = 0.01;
    e.H_PREV = 0.004;
    integrated::set_formula_coefficients(e);
    ASSERT_NE(INTCOEF_X[2], 0.0);
    SIMTIME_mp_T_H[3] = 0.01;
    for (std::int32_t b = 1; b <= NBBUS; ++b) {
      VOLTAGE_mp_VX[b] *= 1.0 + 0.01 * b;
      VOLTAGE_mp_VY[b] -= 0.005 * b;
    }
    for (std::int32_t i = 1; i <= e.nx; ++i) e.XALL[i] += 0.003 * ((i % 5) - 2) * std::max(1.0, std::abs(e.XALL[i]));

    integrated::assemble_jacobian(e, SIMTIME_mp_T_H[3]);
    const std::int32_t N = e.NBUNK;
    std::vector<double> J(static_cast<std::size_t>(N) * N, 0.0);  // row-major, 0-based
    for (std::int32_t k = 1; k <= NBNZEL; ++k) J[(JAC_IROW[k] - 1) * N + (JAC_ICOL[k] - 1)] += JAC_VAL[k];

    auto residual = [&]() {
      integrated::network_mismatch(e);
      integrated::component_residuals(e, SIMTIME_mp_T_H[3], true);
      return std::vector<double>(e.FSYS.begin() + 1, e.FSYS.end());
    };
    auto variable = [&](std::int32_t j) -> double& {
      if (j <= 2 * NBBUS) return j % 2 == 1 ? VOLTAGE_mp_VX[(j + 1) / 2] : VOLTAGE_mp_VY[j / 2];
      return e.XALL[j - 2 * NBBUS];
    };
    const std::int32_t vfault_first = state_index(e, 3, 1), vfault_last = state_index(e, 3, inj_block_size(2));
    for (std::int32_t j = 1; j <= N; ++j) {
      double& v = variable(j);
      const double base = v, h = 1e-6 * std::max(1.0, std::abs(base));
      v = base + h;
      const std::vector<double> up = residual();
      v = base - h;
      const std::vector<double> down = residual();
      v = base;
      for (std::int32_t i = 1; i <= N; ++i) {
        double expected = (up[i - 1] - down[i - 1]) / (2.0 * h);
        if (i >= vfault_first && i <= vfault_last) expected = i == j ? 1.0 : 0.0;
        const double got = J[(i - 1) * N + (j - 1)];
        EXPECT_NEAR(got, expected, 1e-6 * (1.0 + std::abs(expected)))
            << "two-ports " << NBTWOP << (cs.solid_fault ? ", fault" : "") << ", row " << i << " column " << j;
      }
    }
    GFAULT[l] = YFAULT[l] = 0.0;
  }
}
