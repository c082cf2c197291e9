// Module DCTL: discrete controllers.
#pragma once

#include <cstdint>

extern std::int32_t NBDCTL;
