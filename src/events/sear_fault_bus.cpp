// The bus a fault is applied at, for model code that asks where the
// disturbance is: a faulted bus, else the voltage-fault injector's bus.
#include "components/inj.hpp"
#include "core/search.hpp"
#include "events/disturb.hpp"
#include "network/bus.hpp"

std::int32_t sear_fault_bus() {
  for (std::int32_t k = 1; k <= NBBUS; ++k)
    if (YFAULT[k] != 0.0) return k;
  const std::int32_t k = DISTURB_mp_VFAULT_INJ_NUM;
  if (k >= 1 && k <= mxinjection && INJBR[k] != 0) return INJ_mp_BUS_INJ[k];
  return 0;
}

extern "C" void sear_fault_bus(std::int32_t* k) { *k = sear_fault_bus(); }
