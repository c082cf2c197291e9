/*
 * Storage for the controller tables and request flags, and the routing of a unit's Jacobian
 * request.
 */
#include "components/dctl.hpp"

#include <cstddef>

std::int32_t NBDCTL = 0;
fchar<20> DCTLMODEL[mxdctl + 1];
fchar<20> DCTLNAME[mxdctl + 1];
std::int32_t DCTLON[mxdctl + 1];
std::int32_t ADWDCTL[mxdctl + 2];
double WDCTL[mxallwdctl + 1];
fchar<10> WNAMEDCTL[mxallwdctl + 1];

std::atomic<bool> DCTL_REBUILD_ISLANDS{false};
std::atomic<bool> DCTL_JAC_REQUEST{false};
std::span<logical> DCTL_UNIT_JACUPD;

void DCTL_REQUEST_UNIT_JACOBIAN(std::int32_t unit) {
  // Unit 0, negative units and units past the span, and so any unit while the span is empty, fall
  // back to the whole-Jacobian request.
  if (unit >= 1 && static_cast<std::size_t>(unit) < DCTL_UNIT_JACUPD.size())
    std::atomic_ref<logical>(DCTL_UNIT_JACUPD[static_cast<std::size_t>(unit)]).store(1, std::memory_order_relaxed);
  else
    DCTL_JAC_REQUEST = true;
}
