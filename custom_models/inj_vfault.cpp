// Injector inj_VFAULT: the voltage-fault source that a VFAULT disturbance
// switches on at a bus. A shunt susceptance B (the disturbance's working
// value) whose value is adjusted by secant steps after each solved step
// until the bus voltage is within 0.005 of the target.
//
//   injected current j B V:  iy = B vx,  ix = -B vy
//
// Seen from the shunt, the network is a source E behind a reactance X, so
// V = E / (1 + X B): 1/V is a straight line in B. The secant goes through
// the last two points in (B, 1/V), which lands on the target at once for a
// fixed source and in a few steps as the machines respond. A secant in
// (B, V) itself overshoots on that hyperbola and runs away (to negative
// and then huge susceptances) at any bus weaker than a few tens of GVA.
//
// States: 1 iy, 2 ix. Discrete: 1 the adjustment count (0 none yet, -k after
// k steps, 1 target reached). No parameters. Its working values live in
// module DISTURB; it starts out of service.
#include <cmath>

#include "components/builtin_models.hpp"
#include "components/inj.hpp"
#include "components/model_blocks.hpp"
#include "components/sync.hpp"
#include "core/messages.hpp"
#include "events/disturb.hpp"

namespace {
enum State { Iy = 1, Ix };
constexpr double tolerance = 0.005;
}  // namespace

void INJ_VFAULT(HOVRIN_INJ_MODEL_ARGS) {
  const blocks::Vec1<double> X{x};
  switch (*mode) {
    case 1:
      *NBX = 2, *NBZ = 1, *NBDATA = 0, *NBPRM = 0, *iypos = Iy, *ixpos = Ix;
      DISTURB_mp_VFAULT_INJ_NUM = SYNC_mp_NBSYNC + *injector;
      break;
    case 2:
      *NBOBS = 1;
      blocks::write_names(OBSNAME, {"Xfault"});
      break;
    case 3:
      EQTYP[0] = EQTYP[1] = 0;
      z[0] = 0;
      DISTURB_mp_VFAULT_BFAULT_VAL = DISTURB_mp_VFAULT_BFAULT_VAL_PRE = 0.0;
      INJBR[DISTURB_mp_VFAULT_INJ_NUM] = 0;
      break;
    case 4: {
      const double B = DISTURB_mp_VFAULT_BFAULT_VAL;
      f[0] = B * *vx - X(Iy);
      f[1] = -B * *vy - X(Ix);
      break;
    }
    case 5: {
      const double V = std::hypot(*vx, *vy), target = DISTURB_mp_VFAULT_VAL;
      if (std::abs(target - V) <= tolerance) {
        if (z[0] <= 0) z[0] = 1;
        break;
      }
      if (z[0] < -9) {
        write_msg_and_stop("VFAULT: ", "Tried more than 10 times to reach voltage set-point. Exiting...");
        break;
      }
      if (z[0] > 0) break;
      --z[0];
      const double B = DISTURB_mp_VFAULT_BFAULT_VAL;
      const double b_old = DISTURB_mp_VFAULT_BFAULT_VAL_PRE, v_old = DISTURB_mp_VFAULT_V_PRE;
      const double slope = (1.0 / V - 1.0 / v_old) / (B - b_old);
      DISTURB_mp_VFAULT_BFAULT_VAL_PRE = B;
      DISTURB_mp_VFAULT_V_PRE = V;
      // Two points of equal voltage (or a collapsed one) give no secant: B
      // stays, and the count still runs toward the stop.
      const double next = b_old + (1.0 / target - 1.0 / v_old) / slope;
      if (std::isfinite(next)) DISTURB_mp_VFAULT_BFAULT_VAL = next;
      break;
    }
    case 6:
      obs[0] = DISTURB_mp_VFAULT_BFAULT_VAL;
      break;
    default:
      break;
  }
}
