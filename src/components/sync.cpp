#include "components/sync.hpp"

extern "C" {
std::int32_t SYNC_mp_NBSYNC = 0;
}
