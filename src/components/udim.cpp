#include "components/udim.hpp"

extern "C" {
std::int32_t UDIM_mp_NBINJ = 0;
}
